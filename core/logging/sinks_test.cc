#include "core/logging/sinks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/logging/non_blocking.h"
#include "tests/support/temp_dir.h"

namespace zoral::logging {
namespace {

namespace fs = std::filesystem;

std::string read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(RollingFile, RotatesBeforeTheWriteThatFindsTheLimit) {
  struct Case {
    uint64_t max_size, max_files;
    std::vector<std::string> writes;
    std::vector<std::pair<std::string, std::string>> files;  // name → content; others must not exist
  };
  for (const Case& c : std::vector<Case>{
           {10, 2, {"aaaa\n", "bbbb\n", "cccc\n"}, {{"zoral.log", "cccc\n"}, {"zoral.log.1", "aaaa\nbbbb\n"}}},
           {0, 2, {"1\n", "2\n", "3\n", "4\n"}, {{"zoral.log", "4\n"}, {"zoral.log.1", "3\n"}, {"zoral.log.2", "2\n"}}},
           {0, 0, {"1\n", "2\n", "3\n"}, {{"zoral.log", "3\n"}, {"zoral.log.1", "2\n"}}},
           {100, 3, {"x\n"}, {{"zoral.log", "x\n"}}},
       }) {
    test_support::TempDir dir("sinks-test");
    std::string path = dir.path().string() + "/zoral.log";
    {
      auto sink = RollingFileSink::open(path, c.max_size, c.max_files);
      ASSERT_TRUE(sink.ok());
      for (const auto& w : c.writes) (*sink)->write(w);
    }
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(dir.path().string())) {
      (void)entry;
      ++count;
    }
    EXPECT_EQ(count, c.files.size()) << c.max_size << "/" << c.max_files;
    for (const auto& [name, content] : c.files) EXPECT_EQ(read(dir.path().string() + "/" + name), content) << name;
  }
}

TEST(RollingFile, ExistingLargeFileRotatesOnFirstWrite) {
  test_support::TempDir dir("sinks-test");
  std::string path = dir.path().string() + "/zoral.json";
  std::ofstream(path) << std::string(5 * 1024 * 1024, 'x');
  std::ofstream(path + ".1") << "older";
  auto sink = RollingFileSink::open(path, 1024 * 1024, 2);
  ASSERT_TRUE(sink.ok());
  (*sink)->write("new\n");
  EXPECT_EQ(read(path), "new\n");
  EXPECT_EQ(fs::file_size(path + ".1"), 5u * 1024 * 1024);
  EXPECT_EQ(read(path + ".2"), "older");
}

TEST(RollingFile, OpenFailsInMissingDirectory) {
  EXPECT_FALSE(RollingFileSink::open("/nonexistent-dir/zoral.log", 10, 1).ok());
  EXPECT_FALSE(AppendFileSink::open("/nonexistent-dir/zoral.log").ok());
}

TEST(NonBlockingWriter, WritesThroughBufferInOrder) {
  test_support::TempDir dir("sinks-test");
  std::string path = dir.path().string() + "/zoral.log";
  auto file = AppendFileSink::open(path);
  ASSERT_TRUE(file.ok());
  std::string expected;
  {
    NonBlockingWriter writer(std::make_unique<BufferedSink>(std::move(file).value()));
    for (int i = 0; i < 2000; ++i) {
      std::string line = "line " + std::to_string(i) + "\n";
      expected += line;
      writer.write(line);
    }
    ASSERT_TRUE(writer.flush(std::chrono::seconds(10)));
    EXPECT_EQ(read(path), expected);
    writer.write("last\n");
  }  // shutting down writes what is queued
  EXPECT_EQ(read(path), expected + "last\n");
}

TEST(NonBlockingWriter, DropsWhenQueueIsFull) {
  // A sink that blocks until released keeps the queue from draining.
  struct Gate : Sink {
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    int lines = 0;
    void write(std::string_view) override {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return open; });
      ++lines;
    }
  };
  auto gate = std::make_unique<Gate>();
  Gate* g = gate.get();
  NonBlockingWriter writer(std::move(gate), 4);
  for (int i = 0; i < 50; ++i) writer.write("x");
  EXPECT_GE(writer.dropped(), 50u - 2 * 4);  // at most one batch taken by the thread plus a full queue
  {
    std::lock_guard lock(g->mu);
    g->open = true;
  }
  g->cv.notify_all();
  ASSERT_TRUE(writer.flush(std::chrono::seconds(10)));
  EXPECT_EQ(static_cast<uint64_t>(g->lines) + writer.dropped(), 50u);
}

}  // namespace
}  // namespace zoral::logging
