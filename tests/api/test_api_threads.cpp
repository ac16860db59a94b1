// Tunes in different threads sound as if each were alone: no state is shared between them.
// Built and run a second time under ThreadSanitizer by the test command.
#include <gtest/gtest.h>

#include <thread>

#include "tests/api/api_support.h"

using namespace api_test;

namespace {

struct Job {
    const char* asset;
    int channels;
    int rate;
    int quality;
};

Samples renderAlone(const Job& job, int64_t total) {
    tw_settings s = settings();
    s.channels = job.channels;
    s.sample_rate = job.rate;
    s.quality = job.quality;
    s.repeat = -1;
    auto t = open(job.asset[0] == 'a' ? asset(job.asset + 2) : fixture(job.asset), s);
    return renderAll(t.get(), total, 1000, job.channels);
}

TEST(LibraryThreads, TunesInTwoThreadsEachSoundAsIfAlone) {
    // Pairs: exact and exact; exact and tracker; hi-fi and hi-fi (their step table is
    // built once, by whichever comes first).
    const Job jobs[] = {{"a:103-tune.lzh", 1, 44100, 0}, {"a:106-tune.ym", 2, 22050, 0},
                        {"ym6_effects.ym", 1, 48000, 0}, {"ymt2.ym", 2, 44100, 0},
                        {"a:106-tune.ym", 2, 48000, 1},  {"ym5_4bit.ym", 1, 44100, 1}};
    constexpr int64_t kTotal = 100000;
    for (size_t i = 0; i + 1 < std::size(jobs); i += 2) {
        Samples a, b;
        std::thread ta([&] { a = renderAlone(jobs[i], kTotal); });
        std::thread tb([&] { b = renderAlone(jobs[i + 1], kTotal); });
        ta.join();
        tb.join();
        const Samples aloneA = renderAlone(jobs[i], kTotal);
        const Samples aloneB = renderAlone(jobs[i + 1], kTotal);
        EXPECT_EQ(a, aloneA) << jobs[i].asset;
        EXPECT_EQ(b, aloneB) << jobs[i + 1].asset;
    }
}

}  // namespace
