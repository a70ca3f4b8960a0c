#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/notifier.hpp"
#include "support/notification_service.hpp"

namespace kelbo {
namespace {

// A service that reads markup gets the body escaped; one that shows plain text gets it as it is
// (escaped, it would show "School Files &gt; Grade 5"). Each notifier asks the service once.
TEST(DesktopNotifier, TheBodyIsEscapedOnlyForAServiceThatReadsMarkup) {
  testing::NotificationService service;
  shell::start_notifications("Kelbo");
  const std::string body = "Filed in School Files > Grade 5: Tom & Jerry <draft>.docx";
  const std::string escaped = "Filed in School Files &gt; Grade 5: Tom &amp; Jerry &lt;draft&gt;.docx";
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"body", "actions"}, body},
      {{}, body},
      {{"body", "body-markup", "persistence"}, escaped},
  };
  for (auto& [capabilities, shown] : cases) {
    service.announce(capabilities);
    shell::DesktopNotifier notifier;
    ASSERT_TRUE(notifier.show("Kelbo", body));
    ASSERT_TRUE(notifier.show("Kelbo", body));
    EXPECT_EQ(service.bodies(), (std::vector<std::string>{shown, shown})) << ::testing::PrintToString(capabilities);
    EXPECT_EQ(service.capability_requests(), 1);
  }
}

}  // namespace
}  // namespace kelbo
