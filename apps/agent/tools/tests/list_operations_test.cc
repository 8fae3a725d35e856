// list_operations: the filters, the groups, the operation lines and the cap, with what each listing
// records in the shown ids.
#include "apps/agent/tools/list_operations.h"

#include <gtest/gtest.h>

#include "apps/agent/tools/run_tool.h"
#include "apps/agent/tools/tests/hand_catalogue.h"

namespace pelto::agent::tools {
namespace {

using testing::offer;
using Ids = std::set<std::string>;
using Json = nlohmann::ordered_json;

// Three offers on three resources: a local one with a note, one in photos whose label starts with
// a non-ASCII letter, and one from broker 7 on a resource labelled Budget.
catalogue::Catalogue three_offers() {
  auto note = offer("files", "files.entry:a", "open", "Open the file");
  note.descriptor.note = "Shown to the owner";
  auto broker = offer("files", "files.entry:b", "delete", "Delete", "files.entry", "Budget");
  broker.origin = catalogue::Origin::broker(7);
  return {
      {note, offer("photos", "photos.photo:p1", "rotate", "Rotate", "photos.photo", "Été"), broker}, {}, {}};
}

// Resources come in catalogue order, not sorted. Each header is "id — label (kind)" with the bare
// resource id, while the operation line beneath uses the full operation id, broker prefix
// included.
constexpr const char* kAllThree =
    "\nfiles.entry:a — A file (files.entry)\n"
    "  files.entry:a#open — Open the file\n"
    "\nphotos.photo:p1 — Été (photos.photo)\n"
    "  photos.photo:p1#rotate — Rotate\n"
    "\nfiles.entry:b — Budget (files.entry)\n"
    "  broker:7:files.entry:b#delete — Delete\n";

// A filter that is not a string, or is blank after trimming, counts as absent, and input that is
// not an object reads as {}. application is trimmed but matched case-sensitively. Every search
// word must match, without regard to case, somewhere in the labels, the note or the operation id:
// "BUDGET delete" finds only Budget, "ÉTÉ" finds "Été", and "open sunset" finds nothing. The
// no-match reply echoes each given filter in a fixed order, with the search trimmed and lowercased
// but its inner spaces kept.
TEST(ListOperations, FiltersCombineAndAreReadAsGiven) {
  struct Case {
    const char* input;
    std::string text;
    Ids shown;
  } cases[] = {
      {"{}",
       kAllThree,
       {"broker:7:files.entry:b#delete", "files.entry:a#open", "none", "photos.photo:p1#rotate"}},
      {R"({"search": "   "})",
       kAllThree,
       {"broker:7:files.entry:b#delete", "files.entry:a#open", "none", "photos.photo:p1#rotate"}},
      {R"({"application": 3, "resource": null, "kind": ["files.entry"]})",
       kAllThree,
       {"broker:7:files.entry:b#delete", "files.entry:a#open", "none", "photos.photo:p1#rotate"}},
      {"[]",
       kAllThree,
       {"broker:7:files.entry:b#delete", "files.entry:a#open", "none", "photos.photo:p1#rotate"}},
      {R"({"application": "Files"})", "Nothing matches application=Files.", {"none"}},
      {R"({"application": "  files\t"})",
       "\nfiles.entry:a — A file (files.entry)\n"
       "  files.entry:a#open — Open the file\n"
       "\nfiles.entry:b — Budget (files.entry)\n"
       "  broker:7:files.entry:b#delete — Delete\n",
       {"broker:7:files.entry:b#delete", "files.entry:a#open", "none"}},
      {R"({"kind": "files.entry", "search": "BUDGET delete"})",
       "\nfiles.entry:b — Budget (files.entry)\n"
       "  broker:7:files.entry:b#delete — Delete\n",
       {"broker:7:files.entry:b#delete", "none"}},
      {R"({"search": "owner"})",
       "\nfiles.entry:a — A file (files.entry)\n"
       "  files.entry:a#open — Open the file\n",
       {"files.entry:a#open", "none"}},
      {R"({"search": "ÉTÉ p1#rot", "resource": "photos.photo:p1"})",
       "\nphotos.photo:p1 — Été (photos.photo)\n"
       "  photos.photo:p1#rotate — Rotate\n",
       {"none", "photos.photo:p1#rotate"}},
      {R"({"search": "open sunset"})", "Nothing matches search=open sunset.", {"none"}},
      {R"({"application": "files", "resource": "x", "kind": "k", "search": "  Hello   World "})",
       "Nothing matches application=files, resource=x, kind=k, search=hello   world.",
       {"none"}},
  };
  // Each case also checks that exactly the listed operation ids, plus "none", were recorded. A
  // listing with no match records nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    ShownIds shown;
    EXPECT_EQ(run_tool("list_operations", Json::parse(c.input), three_offers(), shown), c.text);
    EXPECT_EQ(shown.ids(), c.shown);
  }
}

// With no offers and no filters the reply names no filter, unlike the "Nothing matches
// application=…" form used when filters were given.
TEST(ListOperations, AnEmptyCatalogueWithoutFiltersSaysTheRoomExportsNothing) {
  ShownIds shown;
  EXPECT_EQ(list_operations({}, {}, shown),
            "Nothing matches anything — this room exports nothing the agent may perform.");
}

// Groups are runs of consecutive offers on one resource, so files.entry:a after files.entry:b
// opens a new header instead of joining the first group. The suffixes show the unavailability
// message (not its code) and the structured argument count, singular or plural. A consumed content
// input replaces the count, leaving its content parameter uncounted. An unconsumed content input
// with no parameters leaves the line bare.
TEST(ListOperations, AResourceAgainAfterAnotherGetsASecondHeader) {
  auto unavailable = offer("files", "files.entry:a", "y", "Y");
  unavailable.descriptor.availability = actions::Availability{"offline", "offline for now"};
  auto one_argument = offer("files", "files.entry:b", "z", "Z", "files.entry", "B file");
  one_argument.descriptor.parameters = {actions::ActionParam::text("name", "The name", true)};
  auto content = offer("files", "files.entry:a", "w", "W");
  content.descriptor.content_input = actions::ContentInput{true, "The content"};
  content.descriptor.parameters = {actions::ActionParam::text("content", "The content", false)};
  auto unavailable_two = offer("files", "files.entry:a", "v", "V");
  unavailable_two.descriptor.availability = actions::Availability{"busy", "busy"};
  unavailable_two.descriptor.parameters = {actions::ActionParam::text("a", "A", true),
                                           actions::ActionParam::text("b", "B", false)};
  auto not_consumed = offer("files", "files.entry:a", "u", "U");
  not_consumed.descriptor.content_input = actions::ContentInput{false, "The content"};
  catalogue::Catalogue catalogue{{offer("files", "files.entry:a", "x", "X"), unavailable, one_argument,
                                  content, unavailable_two, not_consumed},
                                 {},
                                 {}};
  ShownIds shown;
  EXPECT_EQ(list_operations(catalogue, {}, shown),
            "\nfiles.entry:a — A file (files.entry)\n"
            "  files.entry:a#x — X\n"
            "  files.entry:a#y — Y; currently unavailable: offline for now\n"
            "\nfiles.entry:b — B file (files.entry)\n"
            "  files.entry:b#z — Z; takes 1 structured argument (ask `describe_operation` for the schema)\n"
            "\nfiles.entry:a — A file (files.entry)\n"
            "  files.entry:a#w — W; takes what an earlier step produced, not words\n"
            "  files.entry:a#v — V; currently unavailable: busy; takes 2 structured arguments (ask "
            "`describe_operation` for the schema)\n"
            "  files.entry:a#u — U\n");
}

// `count` offers on one resource, "files.entry:a#op1" onwards.
catalogue::Catalogue offers_on_one_resource(int count) {
  // Starts from a default Catalogue, then appends offers op1 through op`count`, all on the same
  // resource.
  catalogue::Catalogue catalogue;
  for (int i = 1; i <= count; ++i)
    catalogue.offers.push_back(
        offer("files", "files.entry:a", "op" + std::to_string(i), "Op " + std::to_string(i)));
  return catalogue;
}

// The expected text for the first `last` offers: one header, then one line each, numbered as the
// helper above numbers them.
std::string lines_up_to(int last) {
  std::string lines = "\nfiles.entry:a — A file (files.entry)\n";
  for (int i = 1; i <= last; ++i)
    lines += "  files.entry:a#op" + std::to_string(i) + " — Op " + std::to_string(i) + "\n";
  return lines;
}

// The cap is 60 lines: 60 offers give no tail, and beyond that the tail counts what was cut, for
// example 75 − 60 = 15. Only listed ids are recorded, so 60 ids plus "none" make 61, and op61 is
// never recorded.
TEST(ListOperations, ShowsAtMostSixtyAndSaysHowManyMore) {
  struct Case {
    int offers;
    std::string tail;
  } cases[] = {
      {60, ""},
      {61,
       "\n… and 1 more not listed. Ask again with a narrower application=, kind=, resource= or search= to "
       "reach "
       "them — they are not out of reach, only out of this reply.\n"},
      {75,
       "\n… and 15 more not listed. Ask again with a narrower application=, kind=, resource= or search= to "
       "reach "
       "them — they are not out of reach, only out of this reply.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offers);
    ShownIds shown;
    EXPECT_EQ(list_operations(offers_on_one_resource(c.offers), {}, shown), lines_up_to(60) + c.tail);
    EXPECT_EQ(shown.ids().size(), 61u);
    EXPECT_TRUE(shown.contains("files.entry:a#op60"));
    EXPECT_FALSE(shown.contains("files.entry:a#op61"));
  }
}

// Moving op1 to another application leaves 60 offers matching application=files, exactly the cap.
// So no tail appears, op61 is listed, and op1 is not. The first argument of given_filters is the
// application.
TEST(ListOperations, TheCapCountsOnlyWhatTheFiltersSelect) {
  auto catalogue = offers_on_one_resource(61);
  catalogue.offers[0].application = "other";
  ShownIds shown;
  std::string text = list_operations(catalogue, given_filters("files", {}, {}, {}), shown);
  EXPECT_EQ(text.find("… and"), std::string::npos) << text;
  EXPECT_TRUE(shown.contains("files.entry:a#op61"));
  EXPECT_FALSE(shown.contains("files.entry:a#op1"));
}

}  // namespace
}  // namespace pelto::agent::tools
