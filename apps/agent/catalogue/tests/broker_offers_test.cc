// Reading the broker's published catalogue into offers: room texts, descriptors and permissions.
#include "apps/agent/catalogue/broker_offers.h"

#include <gtest/gtest.h>

#include "apps/agent/catalogue/tests/room.h"
#include "interfaces/actions/descriptor_json.h"

namespace pelto::agent::catalogue {
namespace {

using testing::ids_of;

// Each text either parses to a room or gives nullopt. One leading plus and leading zeros are
// accepted, and values above 18446744073709551615 give nullopt. Spaces, "-", a second plus, hex,
// exponents and non-ASCII digits give nullopt too, and "workspace" in any letter case names room
// 0.
TEST(BrokerRoom, DecimalNumbersAndTheWorkspaceRoom) {
  struct Case {
    const char* text;
    std::optional<uint64_t> room;
  } cases[] = {
      {"7", 7},
      {"+7", 7},
      {"007", 7},
      {"0", 0},
      {"18446744073709551615", 18446744073709551615u},
      {"+18446744073709551615", 18446744073709551615u},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++7", std::nullopt},
      {"-7", std::nullopt},
      {"-0", std::nullopt},
      {" 7", std::nullopt},
      {"7 ", std::nullopt},
      {"7a", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
      {"\xd9\xa3", std::nullopt},  // ARABIC-INDIC DIGIT THREE
      {"workspace", 0},
      {"WorkSpace", 0},
      {"+workspace", std::nullopt},
      {"workspace ", std::nullopt},
      {"room", std::nullopt},
  };
  for (const auto& c : cases) {
    // Labels any failure with the text being parsed, so a failing case can be picked out among the
    // loop's iterations.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(broker_room(c.text), c.room);
  }
}

// Serialises a minimal descriptor with the fixed label "Open" to JSON text, the form that a
// catalogue entry carries.
std::string descriptor_text(std::string resource, std::string action, actions::Permission permission) {
  actions::OperationDescriptor d;
  d.resource_id = std::move(resource);
  d.action_id = std::move(action);
  d.action_label = "Open";
  d.permission = permission;
  return actions::descriptor_to_json(d).dump();
}

// resource and action are copied rather than moved into the entry's fields. The braced list is
// evaluated left to right, and descriptor_text still reads both afterwards.
collab::CatalogueEntry entry(std::string room, std::string app, std::string resource, std::string action,
                             actions::Permission permission = actions::Permission::Read) {
  return {std::move(room), std::move(app), resource, action, descriptor_text(resource, action, permission)};
}

// Of the ten entries only four are kept. The others are dropped: two have a room that does not
// parse ("room-4" and an overflowing number), two have descriptor text that is not JSON or lacks
// ids, and two have a descriptor whose resource or action differs from the entry's.
TEST(BrokerOffers, KeepsWhatNamesARoomAndDescribesItself) {
  auto with_descriptor = [](collab::CatalogueEntry e, std::string text) {
    e.descriptor_json = std::move(text);
    return e;
  };
  std::vector<collab::CatalogueEntry> entries = {
      entry("4", "so.pelto.files", "files.entry:a1", "open"),
      entry("workspace", "so.pelto.files", "files.entry:a2", "open"),
      entry("+12", "files", "files.entry:a3", "open"),
      entry("room-4", "so.pelto.files", "files.entry:x1", "open"),
      entry("18446744073709551616", "so.pelto.files", "files.entry:x2", "open"),
      with_descriptor(entry("4", "so.pelto.files", "files.entry:x3", "open"), "{not json"),
      with_descriptor(entry("4", "so.pelto.files", "files.entry:x4", "open"), R"({"action_label":"Open"})"),
      with_descriptor(entry("4", "so.pelto.files", "files.entry:x5", "open"),
                      descriptor_text("files.entry:other", "open", actions::Permission::Read)),
      with_descriptor(entry("4", "so.pelto.files", "files.entry:x6", "open"),
                      descriptor_text("files.entry:x6", "delete", actions::Permission::Read)),
      entry("5", "so.pelto.files", "files.entry:b1", "open"),
  };
  auto offers = broker_offers(entries, testing::invited());
  Catalogue catalogue{offers, {}, {}};
  // Kept offers stay in entry order. "workspace" becomes room 0 and "+12" becomes room 12 in their
  // ids.
  EXPECT_EQ(ids_of(catalogue),
            (std::vector<std::string>{"broker:4:files.entry:a1#open", "broker:0:files.entry:a2#open",
                                      "broker:12:files.entry:a3#open", "broker:5:files.entry:b1#open"}));
  for (const auto& offer : offers) {
    // Both "so.pelto.files" and a bare "files" are expected to give the application "files".
    EXPECT_EQ(offer.application, "files");
    EXPECT_EQ(offer.descriptor.action_label, "Open");
  }
}

// Broker offers go through the same check as local ones. Nothing granted admits nothing, viewer
// admits only read, and editor adds write but not invite. "app.mail#open" is an opener, so it asks
// to write mail and appears only for the owner of mail.
TEST(BrokerOffers, PassTheSamePermissionCheck) {
  using P = actions::Permission;
  std::vector<collab::CatalogueEntry> entries = {
      entry("1", "so.pelto.files", "files.entry", "read", P::Read),
      entry("1", "so.pelto.files", "files.entry", "write", P::Write),
      entry("1", "so.pelto.files", "files.entry", "invite", P::Invite),
      entry("1", "so.pelto.mail", "mail.message", "read", P::None),
      entry("1", "so.pelto.files", "app.mail", "open", P::None),
  };
  struct Case {
    const char* what;
    ui::PermissionContext permissions;
    std::vector<std::string> ids;
  } cases[] = {
      {"nothing granted", {}, {}},
      {"viewer of files",
       testing::permissions({{"so.pelto.files", "viewer"}}),
       {"broker:1:files.entry#read"}},
      {"editor of files",
       testing::permissions({{"so.pelto.files", "editor"}}),
       {"broker:1:files.entry#read", "broker:1:files.entry#write"}},
      {"owner of mail: its opener asks to write mail",
       testing::permissions({{"so.pelto.mail", "owner"}}),
       {"broker:1:mail.message#read", "broker:1:app.mail#open"}},
      {"viewer of mail cannot open it",
       testing::permissions({{"so.pelto.mail", "viewer"}}),
       {"broker:1:mail.message#read"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case builds a fresh catalogue from the same entries, with only that case's permissions.
    Catalogue catalogue{broker_offers(entries, c.permissions), {}, {}};
    EXPECT_EQ(ids_of(catalogue), c.ids);
  }
}

}  // namespace
}  // namespace pelto::agent::catalogue
