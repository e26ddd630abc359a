// The list's row store: the rows in their order and the rows found by item
// data after any order of adds, changes and removals (holes closed or not,
// rows sharing an item data), and several threads writing while another
// copies.
#include <gtest/gtest.h>
#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/list_view.h"

namespace ui {
namespace {

// Each row as "<column 0>" or "<column 0>/<column 1>", in order, from the
// copy the view would show; checked against the store's own reads and its
// index (every row is the first one after its predecessor with its data).
std::string Shown(ListRows& store) {
  QStringList titles;
  std::vector<ListRow> rows;
  store.CopyIfChanged(&titles, &rows);
  EXPECT_EQ(store.Count(), static_cast<int>(rows.size()));
  std::string shown;
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    const ListRow& row = rows[i];
    EXPECT_EQ(store.Text(i, 0).toStdString(), row.texts[0]) << "row " << i;
    EXPECT_EQ(store.FindParam(i - 1, row.param), i) << "row " << i;
    int first = 0;
    while (rows[first].param != row.param) ++first;
    EXPECT_EQ(store.FindParam(-1, row.param), first) << "row " << i;
    shown += (shown.empty() ? "" : " ") + row.texts[0];
    if (row.texts.size() > 1 && !row.texts[1].empty()) shown += "/" + row.texts[1];
  }
  return shown;
}

// Steps: +k appends a row with item data k, its column 0 "k.n" (n counts the
// rows added so far); -k removes the first row with k; =k:t sets column 1 of
// that row to t; iN:k inserts a row at index N; xN removes row N; sN:t sets
// column 1 of row N; * removes every row, first to last.
void RunSteps(ListRows& store, const std::string& steps) {
  std::istringstream in(steps);
  std::string step;
  int added = 0;
  while (in >> step) {
    char op = step[0];
    std::string rest = step.substr(1);
    size_t colon = rest.find(':');
    int number = rest.empty() ? 0 : std::stoi(rest.substr(0, colon));
    std::string after = colon == std::string::npos ? "" : rest.substr(colon + 1);
    auto text = [&](uint32_t key) { return std::to_string(key) + "." + std::to_string(added++); };
    switch (op) {
      case '+': {
        std::string first = text(number);
        const char* texts[] = {first.c_str()};
        store.AppendRow(texts, 1, number);
        break;
      }
      case 'i': {
        uint32_t key = std::stoi(after);
        store.InsertRow(number, text(key), key);
        break;
      }
      case '-': store.RemoveParam(number); break;
      case '=': store.SetTextOfParam(number, 1, after); break;
      case 'x': store.RemoveRow(number); break;
      case 's': store.SetText(number, 1, after); break;
      case '*':
        while (store.Count() > 0) store.RemoveRow(0);
        break;
      default: FAIL() << "unknown step " << step;
    }
  }
}

TEST(ListRowsTest, RowsKeepTheirOrderAndAreFoundByTheirData) {
  const struct {
    const char* steps;
    const char* shown;
  } cases[] = {
      {"+1 +2 +3", "1.0 2.1 3.2"},
      {"+1 +2 =2:a =1:b =2:c", "1.0/b 2.1/c"},
      {"+1 =9:a -9 x5 s5:a", "1.0"},
      {"+1 +2 +3 +4 -2 -4 +5", "1.0 3.2 5.4"},
      {"+1 +2 +3 -3 -2 +4", "1.0 4.3"},
      // Rows sharing their data: the older one is changed and removed first,
      // a removal by index takes any of them out of the chain.
      {"+1 +2 +1 =1:a -1 =1:b", "2.1 1.2/b"},
      {"+1 +1 +1 x1 -1", "1.2"},
      {"+1 +2 +1 x2 +1 =1:a -1 =1:b", "2.1 1.3/b"},
      {"+1 +2 i0:2 =2:a -2", "1.0 2.1"},
      // Enough removals to close the holes, then rows found again.
      {"+1 +2 +3 +4 +5 -1 -2 -3 =4:a =5:b +1 -4", "5.4/b 1.5"},
      {"+1 +2 +3 +4 +5 +1 +1 -2 -3 -4 -5 =1:a -1 =1:b", "1.5/b 1.6"},
      // Indexes across holes not closed yet.
      {"+1 +2 +3 +4 +5 -2 x1 s2:a =4:b", "1.0 4.3/b 5.4/a"},
      {"+1 +2 +3 +4 -2 i1:9 i0:8 =9:a", "8.5 1.0 9.4/a 3.2 4.3"},
      {"+1 +2 +3 +4 -2 i9:7 =7:a", "1.0 3.2 4.3 7.4/a"},
      // Emptied, by data or by index, and filled again.
      {"+1 +2 +3 -2 -1 -3 +3 +1 =3:a", "3.3/a 1.4"},
      {"+1 +2 +3 -2 * +2 =2:a -1", "2.3/a"},
  };
  for (const auto& c : cases) {
    ListRows store;
    store.InsertColumn(0, "A");
    store.InsertColumn(1, "B");
    RunSteps(store, c.steps);
    EXPECT_EQ(Shown(store), c.shown) << c.steps;
  }
}

// Writers with data of their own, as workers with connections of their own:
// each adds a row (its data coming back every 64 rows, as socket numbers do,
// so up to two rows share it), counts into the first row with that data, and
// removes the first one 96 rows later. The store's rows of one writer must
// end as that writer alone would leave them, in its order; meanwhile the
// reader copies and reads rows as the view does.
TEST(ListRowsTest, WritersOnSeveralThreadsEndWithTheirOwnRowsExactly) {
  constexpr int kWriters = 4, kRowsEach = 20000, kDataKinds = 64, kOpen = 96;
  ListRows store;
  for (int c = 0; c < 2; ++c) store.InsertColumn(c, "C");
  auto key = [](int writer, int i) {
    return static_cast<uint32_t>(writer) << 16 | static_cast<uint32_t>(i % kDataKinds);
  };
  auto name = [](int writer, int i) { return std::to_string(writer) + "#" + std::to_string(i); };
  struct Expected {
    uint32_t param;
    std::string name, count;
  };
  std::vector<std::vector<Expected>> expected(kWriters);
  for (int w = 0; w < kWriters; ++w) {
    std::vector<Expected>& rows = expected[w];
    auto first = [&](uint32_t param) {
      auto it = rows.begin();
      while (it != rows.end() && it->param != param) ++it;
      return it;
    };
    for (int i = 0; i < kRowsEach; ++i) {
      rows.push_back({key(w, i), name(w, i), ""});
      first(key(w, i))->count = std::to_string(i);
      if (i >= kOpen) rows.erase(first(key(w, i - kOpen)));
    }
  }

  std::atomic<int> writing{kWriters};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kRowsEach; ++i) {
        std::string text = name(w, i);
        const char* texts[] = {text.c_str()};
        store.AppendRow(texts, 1, key(w, i));
        store.SetTextOfParam(key(w, i), 1, std::to_string(i));
        if (i >= kOpen) store.RemoveParam(key(w, i - kOpen));
      }
      --writing;
    });
  }
  QStringList titles;
  std::vector<ListRow> copy;
  int malformed = 0, copies = 0;
  while (writing.load() > 0) {
    if (store.CopyIfChanged(&titles, &copy)) ++copies;
    for (const ListRow& row : copy) {
      if (row.texts[0].rfind(std::to_string(row.param >> 16) + "#", 0) != 0) ++malformed;
    }
    int count = store.Count();
    if (count > kWriters * (kOpen + 1)) ++malformed;
    store.Text(count / 2, 0);
  }
  for (std::thread& t : writers) t.join();
  EXPECT_EQ(malformed, 0);
  EXPECT_GT(copies, 0);

  // The loop's last copy may already have taken the writers' last change:
  // either way the copy is now the store's final state.
  store.CopyIfChanged(&titles, &copy);
  ASSERT_EQ(store.Count(), kWriters * kOpen);
  std::vector<std::vector<Expected>> got(kWriters);
  for (const ListRow& row : copy) {
    ASSERT_LT(row.param >> 16, static_cast<uint32_t>(kWriters));
    got[row.param >> 16].push_back({row.param, row.texts[0], row.texts.size() > 1 ? row.texts[1] : ""});
  }
  for (int w = 0; w < kWriters; ++w) {
    ASSERT_EQ(got[w].size(), expected[w].size()) << "writer " << w;
    for (size_t i = 0; i < got[w].size(); ++i) {
      EXPECT_EQ(got[w][i].param, expected[w][i].param) << "writer " << w << " row " << i;
      EXPECT_EQ(got[w][i].name, expected[w][i].name) << "writer " << w << " row " << i;
      EXPECT_EQ(got[w][i].count, expected[w][i].count) << "writer " << w << " row " << i;
    }
  }
}

}  // namespace
}  // namespace ui
