// The English pack's whole pipeline on one engine shared by eight threads: the language loaded
// by whichever thread asks first, analysis (splitting, tokenising, lookup, tagging) and
// language identification on one shared identifier, each thread's results the same as one
// thread's. Run by the thread-checking tree on another tree's pack (NORVIK_ENGLISH_PACK).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "pack_run.h"

namespace jov {
namespace norvik {
namespace english {
namespace {

const std::vector<std::string> kTexts = {
    "Dr. Smith visited the children. They were playing in the garden! Where are the dogs?",
    "John's dog barked loudly at the geese, didn't it? It cost $20 and ran 5 km.",
    "Der Hund und die Katze sind heute nicht im Haus, sie spielen draußen im Garten.",
    "Le chat et le chien ne sont pas dans la maison, ils jouent dans le jardin.",
};

TEST(PackThreads, EightThreadsShareOneEngine) {
  const std::filesystem::path folder = pack_folder();
  if (!has_pack(folder)) GTEST_SKIP() << "no English pack in " << folder;
  jov_exception error;
  jov_object* engine = pack_engine(folder, error);
  ASSERT_NE(engine, nullptr) << error.what_;
  jov_object* lid = jov_api_get_lid_engine(engine, "{}", 0, &error);
  ASSERT_NE(lid, nullptr) << error.what_;

  constexpr int kThreads = 8;
  constexpr int kRounds = 2;
  std::vector<std::vector<PackRun>> runs(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < kTexts.size(); ++i) {
          // Each thread starts at another text, so different steps overlap.
          runs[t].push_back(run_pack(engine, lid, kTexts[(i + t) % kTexts.size()]));
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::vector<PackRun> alone;
  for (const std::string& text : kTexts) {
    alone.push_back(run_pack(engine, lid, text));
    ASSERT_EQ(alone.back().error, "") << text;
    ASSERT_NE(alone.back().result, "") << text;
  }
  EXPECT_EQ(alone[0].language, "english");
  EXPECT_EQ(alone[2].language, "german");
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(runs[t].size(), kRounds * kTexts.size());
    for (std::size_t k = 0; k < runs[t].size(); ++k) {
      const PackRun& expected = alone[(k % kTexts.size() + t) % kTexts.size()];
      EXPECT_EQ(runs[t][k].error, "") << "thread " << t << " run " << k;
      EXPECT_EQ(runs[t][k].result, expected.result) << "thread " << t << " run " << k;
      EXPECT_EQ(runs[t][k].language, expected.language) << "thread " << t << " run " << k;
    }
  }
  jov_api_dec_ref(lid, nullptr);
  jov_api_dec_ref(engine, nullptr);
}

}  // namespace
}  // namespace english
}  // namespace norvik
}  // namespace jov
