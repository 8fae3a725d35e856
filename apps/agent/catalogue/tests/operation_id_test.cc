// Operation ids, their lookup, and which offers open an application.
#include "apps/agent/catalogue/operation_id.h"

#include <gtest/gtest.h>

#include "apps/agent/catalogue/opener.h"

namespace pelto::agent::catalogue {
namespace {

// Builds an offer for the application "files" with only resource, action and label set. The label
// lets a lookup tell offers with equal ids apart.
Offer offer(Origin origin, std::string resource, std::string action, std::string label = "") {
  Offer o{origin, "files", {}};
  o.descriptor.resource_id = std::move(resource);
  o.descriptor.action_id = std::move(action);
  o.descriptor.action_label = std::move(label);
  return o;
}

// Local ids are resource#action. Broker ids add the decimal room, from 0 up to the largest uint64
// value, with no padding.
TEST(OperationId, LocalAndBrokerForms) {
  struct Case {
    Origin origin;
    const char* resource;
    const char* action;
    const char* id;
  } cases[] = {
      {Origin::local(), "word-processor.document", "insert-table", "word-processor.document#insert-table"},
      {Origin::local(), "word-processor.block:b1", "delete", "word-processor.block:b1#delete"},
      {Origin::broker(7), "files.entry:a1", "open", "broker:7:files.entry:a1#open"},
      {Origin::broker(0), "files.entry", "open", "broker:0:files.entry#open"},
      {Origin::broker(18446744073709551615u), "x.y", "z", "broker:18446744073709551615:x.y#z"},
  };
  for (const auto& c : cases) EXPECT_EQ(operation_id(offer(c.origin, c.resource, c.action)), c.id);
}

// The two local offers share an id, and lookup returns the first. Lookup also strips no broker
// prefix or leading zeros and is sensitive to case and whitespace. The empty id finds nothing.
TEST(OperationId, LookupIsExactAndTakesTheFirstEqualId) {
  Catalogue catalogue;
  catalogue.offers = {offer(Origin::broker(3), "files.entry", "open", "brokered"),
                      offer(Origin::local(), "files.entry", "open", "first"),
                      offer(Origin::local(), "files.entry", "open", "second")};
  struct Case {
    const char* id;
    const char* label;  // nullptr: not found
  } cases[] = {
      {"files.entry#open", "first"},           {"broker:3:files.entry#open", "brokered"},
      {"broker:03:files.entry#open", nullptr}, {"Files.entry#open", nullptr},
      {"files.entry#open ", nullptr},          {" files.entry#open", nullptr},
      {"files.entry#Open", nullptr},           {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const Offer* found = find_offer(catalogue, c.id);
    if (!c.label) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->descriptor.action_label, c.label);
    }
  }
}

// Only a lowercase "broker:" followed by at least one digit and then a colon is stripped. An empty
// room, a room that is not digits or a missing colon leaves the id as it was.
TEST(OperationId, TheLocalFormOfAnId) {
  struct Case {
    const char* id;
    const char* local;
  } cases[] = {
      {"files.entry#open", "files.entry#open"},
      {"broker:7:files.entry:a1#open", "files.entry:a1#open"},
      {"broker:18446744073709551615:x.y#z", "x.y#z"},
      {"broker::files.entry#open", "broker::files.entry#open"},
      {"broker:x7:files.entry#open", "broker:x7:files.entry#open"},
      {"broker:7", "broker:7"},
      {"Broker:7:files.entry#open", "Broker:7:files.entry#open"},
  };
  for (const auto& c : cases) EXPECT_EQ(local_operation_id(c.id), c.local) << c.id;
}

// An opener's action is exactly "open" and its resource is exactly "{app}.app" or "app.{app}".
// Extra text, a different letter case or an empty app name makes no opener.
TEST(Opener, OpensTheApplicationItsResourceNames) {
  struct Case {
    const char* resource;
    const char* action;
    const char* app;
    bool opens;
  } cases[] = {
      {"chat.app", "open", "chat", true},    {"app.chat", "open", "chat", true},
      {"chat.app", "close", "chat", false},  {"chat.app", "Open", "chat", false},
      {"chat.app", "open", "photos", false}, {"chat.app", "open", "Chat", false},
      {"chat.apps", "open", "chat", false},  {"xchat.app", "open", "chat", false},
      {"app.chat.x", "open", "chat", false}, {".app", "open", "", false},
      {"app.", "open", "", false},           {"word-processor.document", "open", "word-processor", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.resource) + "#" + c.action + " for " + c.app);
    EXPECT_EQ(is_opener_of(offer(Origin::local(), c.resource, c.action), c.app), c.opens);
    // For each real opener, opened_application must give the named application.
    if (c.opens) {
      EXPECT_EQ(opened_application(c.resource, c.action), c.app);
    }
    // When the action is not "open" or the app name is empty, it must give nothing. Other
    // non-openers such as "chat.apps" are not checked this way.
    if (std::string_view(c.action) != "open" || !*c.app) {
      EXPECT_EQ(opened_application(c.resource, c.action), std::nullopt);
    }
  }
}

// find_opener takes the first opener in catalogue order, here the broker one. A channel's open is
// no opener, and no offer opens photos or the empty name.
TEST(Opener, FindsTheFirstOpenerAndTheApplicationItOpens) {
  Catalogue catalogue;
  catalogue.offers = {offer(Origin::local(), "chat.channel:c1", "open", "channel"),
                      offer(Origin::broker(2), "app.chat", "open", "brokered"),
                      offer(Origin::local(), "chat.app", "open", "local")};
  ASSERT_NE(find_opener(catalogue, "chat"), nullptr);
  EXPECT_EQ(find_opener(catalogue, "chat")->descriptor.action_label, "brokered");
  EXPECT_EQ(find_opener(catalogue, "photos"), nullptr);
  EXPECT_EQ(find_opener(catalogue, ""), nullptr);

  EXPECT_EQ(opened_application(catalogue.offers[1].descriptor), "chat");
  EXPECT_EQ(opened_application(catalogue.offers[2].descriptor), "chat");
  EXPECT_EQ(opened_application(catalogue.offers[0].descriptor), std::nullopt);
}

// mentioned_namespaces merges the catalogue's namespaces with the offers' applications, keeps each
// name once ("files" appears twice) and sorts the result bytewise.
TEST(Namespaces, EveryMentionedApplicationOnceInByteOrder) {
  Catalogue catalogue;
  catalogue.offers = {offer(Origin::local(), "photos.app", "open"), offer(Origin::broker(1), "files.x", "a")};
  catalogue.offers[0].application = "photos";
  catalogue.namespaces = {"word-processor", "files"};
  EXPECT_EQ(mentioned_namespaces(catalogue), (std::vector<std::string>{"files", "photos", "word-processor"}));
}

}  // namespace
}  // namespace pelto::agent::catalogue
