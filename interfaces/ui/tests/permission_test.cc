/*
 * Tests how PermissionContext turns capabilities into allowed levels through from_capabilities and
 * check(). Each grant name maps to a ceiling level, and any level up to that ceiling is allowed on
 * the granted app. An owner grant reaches only the app's full id and its short name. An invited
 * grant reaches write on any non-empty app. Only capabilities held by a listed principal count,
 * and the highest grant for an app wins.
 */
#include "interfaces/ui/permission.h"

#include <gtest/gtest.h>

namespace pelto::ui {
namespace {

constexpr const char* kWordProcessor = "so.pelto.word-processor";

// Builds a context with Vesk as the only principal, holding one capability on app (the word
// processor unless given) with the named grant.
PermissionContext single(std::string grant, std::string app = kWordProcessor) {
  return PermissionContext::from_capabilities({{"Vesk"}}, {{"Vesk", std::move(app), std::move(grant)}});
}

struct GrantCase {
  std::string grant;
  std::optional<PermissionLevel> ceiling;
};

TEST(PermissionTest, EachGrantAllowsUpToItsCeilingOnItsApp) {
  // Grant names match case-sensitively: "Owner" and the unknown name "admin" both yield no ceiling
  // and so allow nothing.
  const GrantCase cases[] = {
      {"viewer", PermissionLevel::Read},
      {"commenter", PermissionLevel::Comment},
      {"invited", PermissionLevel::Write},
      {"editor", PermissionLevel::Write},
      {"owner", PermissionLevel::Admin},
      {"Owner", std::nullopt},
      {"admin", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    PermissionContext context = single(c.grant);
    EXPECT_EQ(context.ceiling(kWordProcessor), c.ceiling) << c.grant;
    for (int level = 0; level <= 5; ++level) {
      // A level is expected to pass only when a ceiling exists and the level's integer value is at
      // most the ceiling's, so the test relies on PermissionLevel being ordered from weakest to
      // strongest.
      bool expected = c.ceiling && level <= static_cast<int>(*c.ceiling);
      EXPECT_EQ(context.check({kWordProcessor, "edit", static_cast<PermissionLevel>(level)}), expected)
          << c.grant << " at level " << level;
    }
  }
}

// The agent's own context, as startup builds it: one principal, one capability for its app.
TEST(PermissionTest, InvitedAgentWritesOnEveryAppOfTheRoomButNeverInvitesOrAdministers) {
  // The capability names only the word processor, yet the loop below expects Read, Comment and
  // Write on unrelated ids, short names and an app the broker provides.
  PermissionContext agent = single("invited");
  const char* apps[] = {"so.pelto.word-processor", "so.pelto.chat", "so.pelto.photos",
                        "word-processor",          "chat",          "photos",
                        "broker-provided-app"};
  for (const char* app : apps) {
    for (auto level : {PermissionLevel::Read, PermissionLevel::Comment, PermissionLevel::Write}) {
      EXPECT_TRUE(agent.check({app, "act", level})) << app;
    }
    EXPECT_FALSE(agent.check({app, "act", PermissionLevel::Invite})) << app;
    EXPECT_FALSE(agent.check({app, "act", PermissionLevel::Admin})) << app;
  }
  // An empty app id is refused even at Read.
  EXPECT_FALSE(agent.check({"", "act", PermissionLevel::Read}));
}

TEST(PermissionTest, AppScopedGrantsCoverTheirIdAndNamespaceOnly) {
  PermissionContext owner = single("owner");
  EXPECT_TRUE(owner.check({"so.pelto.word-processor", "delete", PermissionLevel::Admin}));
  EXPECT_TRUE(owner.check({"word-processor", "delete", PermissionLevel::Admin}));
  // The short name must match the whole part after the namespace: "processor" and
  // "x-word-processor" are both refused.
  EXPECT_FALSE(owner.check({"processor", "delete", PermissionLevel::Read}));
  EXPECT_FALSE(owner.check({"so.pelto.chat", "post", PermissionLevel::Read}));
  EXPECT_FALSE(owner.check({"chat", "post", PermissionLevel::Read}));
  EXPECT_FALSE(owner.check({"x-word-processor", "delete", PermissionLevel::Read}));
}

TEST(PermissionTest, HighestGrantWinsAndStrangersHoldNothing) {
  // For chat, Vesk holds viewer and owner, and owner wins. For photos, Mallory is not a listed
  // principal and Vesk's "bogus" grant is unknown, so neither grants anything.
  PermissionContext context =
      PermissionContext::from_capabilities({{"Vesk"}}, {{"Vesk", "so.pelto.chat", "viewer"},
                                                        {"Vesk", "so.pelto.chat", "owner"},
                                                        {"Mallory", "so.pelto.photos", "owner"},
                                                        {"Vesk", "so.pelto.photos", "bogus"}});
  EXPECT_TRUE(context.check({"chat", "delete", PermissionLevel::Admin}));
  EXPECT_FALSE(context.check({"photos", "view", PermissionLevel::Read}));
  // A default-constructed context holds no principals and refuses everything.
  EXPECT_FALSE(PermissionContext().check({"chat", "view", PermissionLevel::Read}));
}

}  // namespace
}  // namespace pelto::ui
