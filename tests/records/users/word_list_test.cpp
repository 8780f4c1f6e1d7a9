// A caller's spelling file when he is on two nodes at once: words added on
// one while the other turns his question on and off are all kept.
#include "users/word_list.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "support/temp_dir.h"
#include "users/profile_file.h"

namespace {

TEST(WordList, TwoNodesChangeItAtOnce) {
  testsupport::TempDir dir;
  users::Profiles.BiographyDirectory = dir.Path().string();
  const std::string name = "Ann Lee";
  constexpr int Words = 150;
  pid_t child = ::fork();
  if (child == 0) {
    int failed = 0;
    for (int i = 0; i < Words; ++i) failed += users::AddOwnWord(name, "word" + std::to_string(i)) != 0;
    ::_exit(failed == 0 ? 0 : 1);
  }
  for (int i = 0; i < Words; ++i) ASSERT_EQ(users::SetAskBeforeSaving(name, i % 2 == 0), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const users::SpellingChoices choices = users::LoadSpellingChoices(name);
  EXPECT_FALSE(choices.AskBeforeSaving);  // the last one set
  for (int i = 0; i < Words; ++i)
    EXPECT_NE(std::find(choices.Words.begin(), choices.Words.end(), "word" + std::to_string(i)), choices.Words.end())
        << i;
}

}  // namespace
