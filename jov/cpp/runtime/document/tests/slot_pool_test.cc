// The slot pool: a slot belongs to one live object at a time, whichever threads make and free
// them and whatever their sizes, and freed slots are used again, also after the thread that
// freed them ended.
#include "runtime/document/slot_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runtime/document/annotation.h"

namespace jov {
namespace norvik {
namespace {

std::string text_of(int thread, int i) {
  return "t" + std::to_string(thread) + "-" + std::to_string(i) + "-long-enough-for-the-heap";
}

// Each thread makes tokens, frees half of its own and half of those another thread made,
// and ends with the rest alive; every token still holds what it was made with when the main
// thread frees it, and no two live tokens ever share a slot.
TEST(SlotPoolThreads, TokenSlotsAreNeverSharedAcrossThreads) {
  constexpr int kThreads = 4;
  constexpr int kTokens = 3000;  // more than a block holds
  std::vector<std::vector<Token*>> made(kThreads);
  auto make = [&](int t) {
    for (int i = 0; i < kTokens; ++i) made[t].push_back(new Token(i, i + 1, text_of(t, i)));
    for (int i = 0; i < kTokens; i += 4) {
      delete made[t][i];
      made[t][i] = nullptr;
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(make, t);
  for (std::thread& thread : threads) thread.join();
  threads.clear();
  // Each thread frees every fourth-plus-one token of its neighbour and makes as many anew.
  std::vector<std::vector<Token*>> remade(kThreads);
  auto swap = [&](int t) {
    std::vector<Token*>& other = made[(t + 1) % kThreads];
    for (int i = 1; i < kTokens; i += 4) {
      delete other[i];
      other[i] = nullptr;
      remade[t].push_back(new Token(-i, 0, text_of(t, -i)));
    }
  };
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(swap, t);
  for (std::thread& thread : threads) thread.join();

  std::set<const Token*> live;
  std::size_t count = 0;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kTokens; ++i) {
      if (made[t][i] == nullptr) continue;
      ++count;
      live.insert(made[t][i]);
      EXPECT_EQ(made[t][i]->literal, text_of(t, i));
      EXPECT_EQ(made[t][i]->begin, i);
    }
    for (std::size_t k = 0; k < remade[t].size(); ++k) {
      ++count;
      live.insert(remade[t][k]);
      const int i = 1 + 4 * static_cast<int>(k);
      EXPECT_EQ(remade[t][k]->literal, text_of(t, -i));
      EXPECT_EQ(remade[t][k]->begin, -i);
    }
  }
  EXPECT_EQ(live.size(), count);
  for (const Token* token : live) delete token;
}

// Slots a thread freed are made again on that thread, and once it ended, on the next one.
TEST(SlotPoolThreads, FreedSlotsAreMadeAgain) {
  if (!slot_pool::pooled()) GTEST_SKIP() << "tokens come from the allocator in this build";
  std::set<const void*> freed;
  std::thread([&] {
    std::vector<std::unique_ptr<Token>> tokens;
    for (int i = 0; i < 200; ++i) tokens.push_back(std::make_unique<Token>(i, i + 1, "w"));
    for (auto& token : tokens) freed.insert(token.get());
    tokens.clear();
    auto again = std::make_unique<Token>(0, 1, "w");
    EXPECT_EQ(freed.count(again.get()), 1u);
  }).join();
  std::thread([&] {
    auto later = std::make_unique<Token>(0, 1, "w");
    EXPECT_EQ(freed.count(later.get()), 1u) << "the ended thread's slots went unused";
  }).join();
}

// A thread whose first use of the pool is a free keeps that slot; a thread that frees more
// than it keeps of a size gets them all back from the shared lists (after the rest of its
// current block, less than a block's worth).
TEST(SlotPoolThreads, FreedSlotsServeTheFreeingThread) {
  if (!slot_pool::pooled()) GTEST_SKIP() << "tokens come from the allocator in this build";
  std::vector<Token*> made;
  for (int i = 0; i < 10; ++i) made.push_back(new Token(i, i + 1, "w"));
  std::thread([&] {
    const std::set<const void*> freed(made.begin(), made.end());
    for (Token* token : made) delete token;
    made.clear();
    for (int i = 0; i < 10; ++i) {
      made.push_back(new Token(i, i + 1, "w"));
      EXPECT_EQ(freed.count(made.back()), 1u) << i;
    }
  }).join();
  for (Token* token : made) delete token;

  constexpr int kMany = 3 * static_cast<int>(slot_pool::detail::kKeep) + 7;
  std::thread([] {
    // Slots other tests' threads handed back come before any fresh block: drained first, so
    // that only this thread's frees can come back below.
    std::vector<Token*> drained;
    for (const std::size_t before = slot_pool::blocks(); slot_pool::blocks() == before;) {
      drained.push_back(new Token(0, 1, "w"));
    }
    std::vector<Token*> tokens;
    for (int i = 0; i < kMany; ++i) tokens.push_back(new Token(i, i + 1, "w"));
    const std::set<const void*> freed(tokens.begin(), tokens.end());
    for (Token* token : tokens) delete token;
    tokens.clear();
    const int block_slots = static_cast<int>(64 * 1024 / sizeof(Token));
    for (int i = 0; i < kMany + block_slots; ++i) tokens.push_back(new Token(i, i + 1, "w"));
    std::size_t again = 0;
    for (Token* token : tokens) again += freed.count(token);
    EXPECT_EQ(again, static_cast<std::size_t>(kMany));
    for (Token* token : tokens) delete token;
    for (Token* token : drained) delete token;
  }).join();
}

// Each kind of annotation deleted through the base gives its slot back to its own size: made
// again in the same order, each kind gets the room it had (a slot filed under another size
// would go to an object of that size instead).
TEST(SlotPoolThreads, AnnotationsDeletedThroughTheBaseKeepTheirSize) {
  if (!slot_pool::pooled()) GTEST_SKIP() << "annotations come from the allocator in this build";
  std::thread([] {
    auto make = [] {
      return std::vector<Annotation*>{new Token(0, 1, "w"), new Sentence(0, 1),
                                      new EndAnnotation(1), new EndOfStream(1)};
    };
    std::vector<Annotation*> first = make();
    std::vector<const void*> rooms(first.begin(), first.end());
    for (Annotation* a : first) Annotation::destroy(a);
    std::vector<Annotation*> again = make();
    for (std::size_t i = 0; i < again.size(); ++i) {
      EXPECT_EQ(static_cast<const void*>(again[i]), rooms[i]) << "kind " << again[i]->kind;
    }
    for (Annotation* a : again) Annotation::destroy(a);
  }).join();
}

// A token's lists (readings, properties, rule ids) go back with it, whichever way it is
// deleted: one at a time, or by its collection, which reaches the thread's pool once for all.
// Made again, the token and its lists take exactly the rooms they gave back; a list left
// unreleased, or filed under another size, would send one of them to fresh room.
TEST(SlotPoolThreads, TokenListsGoBackWithTheirToken) {
  if (!slot_pool::pooled()) GTEST_SKIP() << "tokens come from the allocator in this build";
  std::thread([] {
    auto make = [](std::set<const void*>& rooms) {
      auto* token = new Token(0, 1, "w");
      token->add("NN", "w", 1.0);
      token->properties.insert("Capitalised");
      token->push(7);
      rooms = {token, &token->readings[0], &*token->properties.begin(), &token->ids[0]};
      return token;
    };
    for (bool by_collection : {false, true}) {
      std::set<const void*> first;
      std::set<const void*> again;
      Token* token = make(first);
      if (by_collection) {
        AnnotationCollection collection;
        collection.push_back(token);
      } else {
        Annotation::destroy(token);
      }
      Annotation::destroy(make(again));
      EXPECT_EQ(again, first) << (by_collection ? "by its collection" : "one at a time");
    }
  }).join();
}

// One thread makes tokens and another frees them, round after round, as a service that
// analyses on one thread and drops results on another: the freed slots come back to the maker
// through the shared lists, so the pool stops growing.
TEST(SlotPoolThreads, SlotsFreedOnAnotherThreadServeTheMaker) {
  if (!slot_pool::pooled()) GTEST_SKIP() << "tokens come from the allocator in this build";
  constexpr int kRounds = 60;
  constexpr int kTokens = 5000;  // several blocks a round
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Token*> handed;  // made, waiting for the freeing thread
  bool done = false;
  std::thread freeing([&] {
    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
      changed.wait(lock, [&] { return done || !handed.empty(); });
      if (handed.empty()) return;
      for (Token* token : handed) delete token;
      handed.clear();
      changed.notify_all();
    }
  });
  std::size_t after_first = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<Token*> made;
    for (int i = 0; i < kTokens; ++i) made.push_back(new Token(i, i + 1, "w"));
    std::unique_lock<std::mutex> lock(mutex);
    handed = std::move(made);
    changed.notify_all();
    changed.wait(lock, [&] { return handed.empty(); });
    if (round == 0) after_first = slot_pool::blocks();
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  changed.notify_all();
  freeing.join();
  // A round needs about eight blocks; a freeing thread that kept every slot would make the
  // maker take eight new blocks a round.
  EXPECT_LT(slot_pool::blocks() - after_first, 40u);
}

// Rooms of every size, the pool's and the allocator's, made in turns and filled whole: none
// overlaps another, and a size's freed room serves only that size again.
TEST(SlotPool, SizesKeepTheirOwnRoom) {
  const std::size_t sizes[] = {1, 4, 8, 9, 72, 96, 127, slot_pool::kLargest, slot_pool::kLargest + 1};
  struct Made {
    unsigned char* room;
    std::size_t size;
    unsigned char fill;
  };
  std::vector<Made> made;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 2000; ++i) {
      const std::size_t size = sizes[i % std::size(sizes)];
      auto* room = static_cast<unsigned char*>(slot_pool::allocate(size));
      const auto fill = static_cast<unsigned char>(made.size());
      std::memset(room, fill, size);
      made.push_back({room, size, fill});
    }
    // Every other room back, then the second round makes rooms into the freed ones.
    for (std::size_t k = 0; k < made.size(); k += 2) {
      if (made[k].room == nullptr) continue;
      slot_pool::release(made[k].room, made[k].size);
      made[k].room = nullptr;
    }
  }
  for (const Made& m : made) {
    if (m.room == nullptr) continue;
    for (std::size_t b = 0; b < m.size; ++b) {
      ASSERT_EQ(m.room[b], m.fill) << "a room of " << m.size << " bytes was overwritten";
    }
    slot_pool::release(m.room, m.size);
  }
}

// Threads make, check and free rooms while another trims again and again: a trim never gives
// back a block that holds a live room, whatever lists the other threads' slots are in.
TEST(SlotPoolThreads, TrimWhileOthersMakeAndFreeKeepsLiveRooms) {
  if (!slot_pool::pooled()) GTEST_SKIP() << "rooms come from the allocator in this build";
  constexpr std::size_t kSize = 136;  // a size no other case here uses
  constexpr int kThreads = 3;
  constexpr int kRounds = 40;
  constexpr int kRooms = 3000;  // several blocks a round
  std::atomic<int> running{kThreads};
  std::atomic<int> lost{0};
  auto work = [&](int t) {
    for (int round = 0; round < kRounds; ++round) {
      std::vector<unsigned char*> rooms;
      for (int i = 0; i < kRooms; ++i) {
        rooms.push_back(static_cast<unsigned char*>(slot_pool::allocate(kSize)));
        std::memset(rooms.back(), (t * 31 + i) % 251, kSize);
      }
      // Three in four go at once, the rest after they are checked.
      for (int i = 0; i < kRooms; ++i) {
        if (i % 4 == 0) continue;
        slot_pool::release(rooms[i], kSize);
      }
      for (int i = 0; i < kRooms; i += 4) {
        if (rooms[i][0] != (t * 31 + i) % 251 || rooms[i][kSize - 1] != (t * 31 + i) % 251) {
          ++lost;
        }
        slot_pool::release(rooms[i], kSize);
      }
    }
    --running;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
  std::size_t given = 0;
  while (running > 0) given += slot_pool::trim();
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(lost.load(), 0);
  // Ended, the threads handed their lists to the shared ones: their blocks are wholly free.
  given += slot_pool::trim();
  EXPECT_GE(given, static_cast<std::size_t>(kRooms) * kSize / (64 * 1024));
}

// Rooms of one size filling many blocks, all freed but a few: trim gives back the blocks left
// wholly free and no other (the live rooms keep their bytes), and the next rooms of that size
// fill the given-back blocks before the pool takes new ones.
TEST(SlotPool, TrimGivesBackWhollyFreeBlocksAndUsesThemAgain) {
  if (!slot_pool::pooled()) GTEST_SKIP() << "rooms come from the allocator in this build";
  constexpr std::size_t kSize = 200;  // a size no other case here uses
  constexpr std::size_t kPerBlock = (64 * 1024) / kSize;
  constexpr std::size_t kRooms = 40 * kPerBlock;
  constexpr std::size_t kKeepEvery = 1000;  // one live room in about every third block
  slot_pool::trim();  // what earlier cases left wholly free
  std::vector<unsigned char*> rooms;
  for (std::size_t i = 0; i < kRooms; ++i) {
    rooms.push_back(static_cast<unsigned char*>(slot_pool::allocate(kSize)));
    std::memset(rooms.back(), static_cast<int>(i % 251), kSize);
  }
  for (std::size_t i = 0; i < kRooms; ++i) {
    if (i % kKeepEvery == 0) continue;
    slot_pool::release(rooms[i], kSize);
    rooms[i] = nullptr;
  }
  const std::size_t given = slot_pool::trim();
  // 40 blocks, 14 of them holding a live room, and the first and last maybe shared with
  // rooms made before or after.
  EXPECT_GE(given, 40u - 14u - 2u);
  EXPECT_LE(given, 40u - 14u);
  for (std::size_t i = 0; i < kRooms; i += kKeepEvery) {
    for (std::size_t b = 0; b < kSize; ++b) {
      ASSERT_EQ(rooms[i][b], i % 251) << "live room " << i << " lost its bytes";
    }
  }
  EXPECT_EQ(slot_pool::trim(), 0u) << "nothing more is wholly free";

  const std::size_t blocks_before = slot_pool::blocks();
  std::vector<unsigned char*> again;
  for (std::size_t i = 0; i < given * kPerBlock; ++i) {
    again.push_back(static_cast<unsigned char*>(slot_pool::allocate(kSize)));
    std::memset(again.back(), 7, kSize);
  }
  EXPECT_LE(slot_pool::blocks() - blocks_before, 1u) << "the given-back blocks serve again";
  std::set<unsigned char*> distinct(again.begin(), again.end());
  for (std::size_t i = 0; i < kRooms; i += kKeepEvery) distinct.insert(rooms[i]);
  EXPECT_EQ(distinct.size(), again.size() + (kRooms + kKeepEvery - 1) / kKeepEvery);
  for (std::size_t i = 0; i < kRooms; i += kKeepEvery) {
    EXPECT_EQ(rooms[i][0], i % 251);
    slot_pool::release(rooms[i], kSize);
  }
  for (unsigned char* room : again) slot_pool::release(room, kSize);
}

}  // namespace
}  // namespace norvik
}  // namespace jov
