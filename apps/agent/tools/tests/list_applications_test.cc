// list_applications: one line per known application, in byte order, with its opener recorded.
#include "apps/agent/tools/list_applications.h"

#include <gtest/gtest.h>

#include "apps/agent/tools/tests/hand_catalogue.h"

namespace pelto::agent::tools {
namespace {

using testing::offer;
using testing::opener;
using Ids = std::set<std::string>;

// Each case gives a catalogue (offers, facts, namespaces), the whole expected text and the full
// set of ids the listing must record. Lines come in namespace byte order (chat, files, photos,
// word-processor) whatever order the offers were given in. The three table applications are listed
// even when the catalogue never mentions them. In the second case, files counts as open because it
// exports an operation, while word-processor is open through the namespaces alone, with 0
// operations.
TEST(ListApplications, RendersEachRoom) {
  struct Case {
    const char* what;
    catalogue::Catalogue catalogue;
    std::string text;
    Ids shown;
  } cases[] = {
      {"nothing present: the three table applications, each with its opener",
       {{opener("word-processor"), opener("chat"), opener("photos")}, {}, {}},
       "the conversation (chat) — not open, exporting 0 operations. None of what it can do is here to be "
       "named yet — opening it is what puts its operations on the list: `chat.app#open`.\n"
       "the photo editor (photos) — not open, exporting 0 operations. None of what it can do is here to be "
       "named yet — opening it is what puts its operations on the list: `photos.app#open`.\n"
       "the word processor (word-processor) — not open, exporting 0 operations. None of what it can do is "
       "here to be named yet — opening it is what puts its operations on the list: "
       "`word-processor.app#open`.\n",
       {"chat.app#open", "none", "photos.app#open", "word-processor.app#open"}},
      {"one operation; none at all; openers left out by permissions",
       {{offer("files", "files.entry:a1", "open", "Open")}, {}, {"word-processor"}},
       "the conversation (chat) — not open, exporting 0 operations, and there is no opening it from here.\n"
       "files (files) — open, exporting 1 operation; ask `list_operations` with application=\"files\" for "
       "them.\n"
       "the photo editor (photos) — not open, exporting 0 operations, and there is no opening it from here.\n"
       "the word processor (word-processor) — open, exporting 0 operations.\n",
       {"none"}},
      {"two operations; a surface present with nothing open; an opener onto denoted content",
       {{offer("word-processor", "word-processor.document", "open", "Open"),
         offer("word-processor", "word-processor.document", "close", "Close"), opener("chat"),
         opener("photos", true)},
        {},
        {"word-processor", "chat"}},
       "the conversation (chat) — open, exporting 0 operations. Nothing is open in it, so none of what it "
       "can do is here to be named yet — opening it is what puts its operations on the list: "
       "`chat.app#open`.\n"
       "the photo editor (photos) — not open, exporting 0 operations. None of what it can do is here to be "
       "named yet — opening it is what puts its operations on the list: `photos.app#open`, which opens onto "
       "the content this room already denotes. Leave its argument null: that content is filled in from what "
       "is here.\n"
       "the word processor (word-processor) — open, exporting 2 operations; ask `list_operations` with "
       "application=\"word-processor\" for them.\n",
       {"chat.app#open", "none", "photos.app#open"}},
      {"an opener published by another application does not count; one of its own, later, does",
       {{offer("chat", "app.files", "open", "open files", "applications.app"),
         offer("files", "files.app", "open", "open files", "applications.app")},
        {},
        {}},
       "the conversation (chat) — not open, exporting 0 operations, and there is no opening it from here.\n"
       "files (files) — not open, exporting 0 operations. None of what it can do is here to be named yet — "
       "opening it is what puts its operations on the list: `files.app#open`.\n"
       "the photo editor (photos) — not open, exporting 0 operations, and there is no opening it from here.\n"
       "the word processor (word-processor) — not open, exporting 0 operations, and there is no opening it "
       "from here.\n",
       {"files.app#open", "none"}},
  };
  // Each case uses a new ShownIds, compared whole. Only the openers a line names are added to
  // "none"; an application's ordinary operations are not recorded here, as the third case's two
  // word-processor operations show.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ShownIds shown;
    EXPECT_EQ(list_applications(c.catalogue, shown), c.text);
    EXPECT_EQ(shown.ids(), c.shown);
  }
}

// A broker opener is named and recorded under its prefixed id. This is the same broker:N: form the
// other tools use, so a plan can name exactly what this line showed.
TEST(ListApplications, BrokerOpenersAreNamedByTheirBrokerIds) {
  auto broker_opener = offer("files", "app.files", "open", "open files", "applications.app");
  broker_opener.origin = catalogue::Origin::broker(7);
  catalogue::Catalogue catalogue{{broker_opener}, {}, {}};
  ShownIds shown;
  std::string text = list_applications(catalogue, shown);
  EXPECT_NE(text.find("files (files) — not open, exporting 0 operations. None of what it can do is here to "
                      "be named yet — opening it is what puts its operations on the list: "
                      "`broker:7:app.files#open`.\n"),
            std::string::npos)
      << text;
  // The check confirms the recorded id is the prefixed one, not the bare app.files#open.
  EXPECT_TRUE(shown.contains("broker:7:app.files#open"));
}

}  // namespace
}  // namespace pelto::agent::tools
