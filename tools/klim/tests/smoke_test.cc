/*
 * Registers one option, parses a command line that names it, and checks that the value reaches the
 * bound variable.
 */
#include "klim/klim.h"

#include <gtest/gtest.h>

TEST(KlimSmoke, Parses) {
  klim::Configuration config;
  config.info.name.name = "nvk";
  klim::Arguments args(config);
  std::string tool;
  EXPECT_TRUE(args.add(klim::handler::Option("tool", tool)));
  const auto result = args.parse({"nvk", "--tool", "raw"}, true);
  EXPECT_EQ(result.status, 2) << result.message;
  EXPECT_EQ(tool, "raw");
}
