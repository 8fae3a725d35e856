// Splitting a request into clauses: separators in order, only outside quotes, any case of ASCII.
#include "apps/agent/keywords/clauses.h"

#include <gtest/gtest.h>

namespace pelto::agent::keywords {
namespace {

TEST(Clauses, SplitAtSeparatorsOutsideQuotes) {
  using Clauses = std::vector<std::string>;
  struct Case {
    const char* request;
    Clauses clauses;
  } cases[] = {
      {"add a row, and then delete the image", {"add a row", "delete the image"}},
      {"add a row and then delete the image", {"add a row", "delete the image"}},
      {"add a row, then delete the image", {"add a row", "delete the image"}},
      {"add a row then delete the image", {"add a row", "delete the image"}},
      {"add a row, and delete the image", {"add a row", "delete the image"}},
      {"add a row and delete the image and zoom in", {"add a row", "delete the image", "zoom in"}},
      {"add a row, AND THEN delete the image", {"add a row", "delete the image"}},
      {"Add a row And Then delete the image", {"Add a row", "delete the image"}},
      {"brand thenceforth", {"brand thenceforth"}},
      {"sand andes", {"sand andes"}},
      {"find \"salt, and then pepper\"", {"find \"salt, and then pepper\""}},
      {"find \u201csalt and pepper\u201d and zoom in", {"find \u201csalt and pepper\u201d", "zoom in"}},
      // A right curly quote ends the quoted text; a straight one toggles.
      {"find \u201ca\u201d and \"b and c\" then zoom", {"find \u201ca\u201d", "\"b and c\"", "zoom"}},
      // An unclosed quote holds to the end of the request.
      {"find \"salt and pepper", {"find \"salt and pepper"}},
      {" zoom in , and then , and ", {"zoom in"}},
      {" and then  and ", {}},
      {"", {}},
      {"café and thé", {"café", "thé"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_clauses(c.request), c.clauses) << c.request;
}

}  // namespace
}  // namespace pelto::agent::keywords
