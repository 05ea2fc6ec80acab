// The part files of a split zones run: what one holds comes back byte for
// byte, a file that is not whole or not a part file is refused by name, and
// the merge joins the parts of one run in zone order and refuses anything
// else by name.
#include "zelmora/zones/part_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testkit/testkit.h"
#include "zelmora/zones/zone_plan.h"

namespace zelmora::zones {
namespace {

using testkit::read_file;
using testkit::TempDir;
using testkit::write_file;

// Texts with every awkward byte: line ends, NUL, colons, digits, a line that
// reads as the file's own last line, bytes above 127, and a long one.
constexpr char kAwkwardBytes[] = "12:\nend\n\0\r\n\xff\xfe:zone 3\n";
const std::string kAwkward(kAwkwardBytes, sizeof kAwkwardBytes - 1);

PartContents sample(Part part, const std::vector<std::size_t>& zones,
                    const std::string& fingerprint = "run-A") {
  PartContents c;
  c.fingerprint = fingerprint;
  c.part = part;
  c.zone_count = 5;
  c.reports = {{".patch", "PATCH HEADER\n", ""},
               {".land.csv", "LID,ZONE\n", ""},
               {".full", "", "run block of part " + std::to_string(part.number) + "\n"}};
  for (const std::size_t z : zones) {
    PartZone pz;
    pz.zone = z;
    pz.id = "zone-" + std::to_string(z);
    pz.texts = {"patch rows of " + pz.id + "\n", pz.id + ",1\n", z == 2 ? "" : kAwkward + pz.id};
    c.zones.push_back(pz);
  }
  return c;
}

void expect_same(const PartContents& got, const PartContents& want) {
  EXPECT_EQ(got.fingerprint, want.fingerprint);
  EXPECT_EQ(got.part, want.part);
  EXPECT_EQ(got.zone_count, want.zone_count);
  ASSERT_EQ(got.reports.size(), want.reports.size());
  for (std::size_t i = 0; i < want.reports.size(); ++i) {
    EXPECT_EQ(got.reports[i].suffix, want.reports[i].suffix);
    EXPECT_EQ(got.reports[i].header, want.reports[i].header);
    EXPECT_EQ(got.reports[i].lead, want.reports[i].lead);
  }
  ASSERT_EQ(got.zones.size(), want.zones.size());
  for (std::size_t i = 0; i < want.zones.size(); ++i) {
    EXPECT_EQ(got.zones[i].zone, want.zones[i].zone);
    EXPECT_EQ(got.zones[i].id, want.zones[i].id);
    EXPECT_EQ(got.zones[i].texts, want.zones[i].texts);
  }
}

std::string refusal(const std::function<void()>& f) {
  try {
    f();
  } catch (const ZoneError& e) {
    return e.what;
  }
  return "(no refusal)";
}

TEST(PartFiles, PathNamesThePartAndItsCount) {
  EXPECT_EQ(part_path("out/nlcd", Part{3, 4}), "out/nlcd.part-3-of-4");
  EXPECT_EQ(part_path("x", Part{1, 1}), "x.part-1-of-1");
}

// Any bytes survive, a long text and a fingerprint of binary bytes too; a
// second write replaces the first whole and leaves no temporary file.
TEST(PartFiles, WhatIsWrittenIsReadBack) {
  TempDir dir;
  const std::string path = dir.file("b.part-2-of-3");
  PartContents c = sample(Part{2, 3}, {0, 2, 4}, std::string("fp\0\n:9", 6));
  c.zones[1].texts[0] = std::string(3 << 20, 'x') + "\n";  // beyond the writer's buffer
  c.reports[0].lead = kAwkward;
  write_part(path, c);
  expect_same(read_part(path), c);

  const PartContents fewer = sample(Part{2, 3}, {});
  write_part(path, fewer);
  expect_same(read_part(path), fewer);
  const std::string listing = testkit::run("/bin/ls", {"-A", dir.path()}).out;
  EXPECT_EQ(listing, "b.part-2-of-3\n");
}

// A part written a zone at a time is the same file; one not committed
// leaves the earlier file as it was and nothing else; the zones must be as
// many as said.
TEST(PartFiles, WrittenAZoneAtATime) {
  TempDir dir;
  const std::string whole = dir.file("whole"), path = dir.file("b.part-1-of-2");
  const PartContents c = sample(Part{1, 2}, {0, 2, 3});
  write_part(whole, c);
  {
    PartFileWriter writer(path, c, c.zones.size());
    for (const PartZone& z : c.zones) writer.add(z);
    writer.commit();
  }
  EXPECT_EQ(read_file(path), read_file(whole));
  {
    PartFileWriter abandoned(path, sample(Part{1, 2}, {}), 1);
    abandoned.add(c.zones[0]);
  }
  EXPECT_EQ(read_file(path), read_file(whole));
  EXPECT_EQ(testkit::run("/bin/ls", {"-A", dir.path()}).out, "b.part-1-of-2\nwhole\n");

  PartFileWriter fewer(dir.file("fewer"), c, 2);
  fewer.add(c.zones[0]);
  EXPECT_EQ(refusal([&] { fewer.commit(); }),
            "Can not write part file " + dir.file("fewer") + ": 1 of its zones not given");
  PartFileWriter more(dir.file("more"), c, 1);
  more.add(c.zones[0]);
  EXPECT_EQ(refusal([&] { more.add(c.zones[1]); }),
            "Can not write part file " + dir.file("more") + ": more zones than its entries");
}

// The file's layout written out literally: what a part file of c holds.
std::string literal_part(const PartContents& c) {
  auto text = [](const std::string& t) { return std::to_string(t.size()) + ":" + t + "\n"; };
  std::string s = "zelmora part file 1\nfingerprint\n" + text(c.fingerprint) + "part " +
                  std::to_string(c.part.number) + " of " + std::to_string(c.part.parts) +
                  "\nzones " + std::to_string(c.zone_count) + "\nreports " +
                  std::to_string(c.reports.size()) + "\n";
  for (const PartReport& r : c.reports) s += text(r.suffix) + text(r.header) + text(r.lead);
  s += "entries " + std::to_string(c.zones.size()) + "\n";
  for (const PartZone& z : c.zones) {
    s += "zone " + std::to_string(z.zone) + "\n" + text(z.id);
    for (const std::string& t : z.texts) s += text(t);
  }
  return s + "end\n";
}

// Entries placed in order and written at their places in any order, on
// several threads at once, make the file of the layout, as a zone at a
// time does.
TEST(PartFiles, EntriesPlacedInOrderAndWrittenInAnyOrder) {
  TempDir dir;
  PartContents c = sample(Part{2, 4}, {0, 1, 2, 3, 4});
  c.zones[3].texts[2] = std::string((2 << 20) + 7, 'y');  // beyond the head's buffer
  c.zones[4].texts = {"", "", ""};
  const std::string literal = literal_part(c);
  write_part(dir.file("one"), c);
  EXPECT_EQ(read_file(dir.file("one")), literal);

  const std::string path = dir.file("b.part-2-of-4");
  PartFileWriter writer(path, c, c.zones.size());
  std::vector<std::uint64_t> at;
  for (const PartZone& z : c.zones) at.push_back(writer.place(z));
  std::vector<std::thread> threads;
  for (std::size_t i = c.zones.size(); i-- > 0;)
    threads.emplace_back([&, i] { writer.put(c.zones[i], at[i]); });
  for (std::thread& t : threads) t.join();
  writer.commit();
  EXPECT_EQ(read_file(path), literal);
  expect_same(read_part(path), c);
}

TEST(PartFiles, AWriteThatCanNotBeDoneIsRefusedByName) {
  TempDir dir;
  const std::string path = dir.file("missing/b.part-1-of-2");
  EXPECT_EQ(refusal([&] {
              write_part(path, sample(Part{1, 2}, {1}));
            }),
            "Can not write part file " + path + ": No such file or directory");
  // Every write is checked: a full disk is seen.
  EXPECT_EQ(refusal([&] {
              write_part("/dev/full", sample(Part{1, 2}, {1}));
            }),
            "Can not write part file /dev/full: No space left on device");
}

// Every file that is not one whole part file is refused, naming it.
TEST(PartFiles, ReadRefusesAnyFileButAWholePart) {
  TempDir dir;
  const std::string good = dir.file("good");
  write_part(good, sample(Part{1, 2}, {0, 3}));
  const std::string bytes = read_file(good);
  const std::string p = dir.file("b.part-1-of-2");
  struct Case {
    const char* what;
    std::string bytes;  // written at p; none: p is missing
    bool missing;
    std::string message;
  };
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = bytes;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  const std::vector<Case> cases = {
      {"missing", "", true, "Can not open part file " + p + ": No such file or directory"},
      {"empty", "", false, p + " is not a zelmora part file"},
      {"a report", "TYPE  LID  PID\n", false, p + " is not a zelmora part file"},
      {"another format", replaced("part file 1\n", "part file 2\n"), false,
       "Part file " + p +
           " is of another format (2, not 1): merge it with the zelmora that wrote it"},
      {"without its last line", bytes.substr(0, bytes.size() - 4), false,
       "Part file " + p + " is cut short (its run may not have ended)"},
      {"a text cut short", bytes.substr(0, bytes.find("PATCH HEADER") + 3), false,
       "Part file " + p + " is cut short (its run may not have ended)"},
      {"bytes after its end", bytes + "x", false,
       "Part file " + p + " is damaged (at byte " + std::to_string(bytes.size()) + ")"},
      {"a text shorter than its length", replaced("13:PATCH HEADER\n", "14:PATCH HEADER\n"), false,
       "Part file " + p + " is damaged (at byte " + std::to_string(bytes.find("13:PATCH")) + ")"},
      {"a zone beyond the count", replaced("\nzone 3\n", "\nzone 5\n"), false,
       "Part file " + p + " is damaged (at byte " + std::to_string(bytes.find("\nzone 3\n") + 1) +
           ")"},
      {"a part beyond its count", replaced("part 1 of 2\n", "part 3 of 2\n"), false,
       "Part file " + p + " is damaged (at byte " + std::to_string(bytes.find("part 1 of 2")) +
           ")"},
      {"a report out of its folder", replaced("6:.patch\n", "6:/.pass\n"), false,
       "Part file " + p + " is damaged (at byte " + std::to_string(bytes.find("6:.patch")) + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(p.c_str());
    if (!c.missing) write_file(p, c.bytes);
    EXPECT_EQ(refusal([&] { read_part(p); }), c.message);
  }
  // Wherever a file is cut, it is refused.
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    write_file(p, bytes.substr(0, size));
    const std::string why = refusal([&] { read_part(p); });
    EXPECT_TRUE(why.ends_with(" is cut short (its run may not have ended)") ||
                (size < bytes.find('\n') && why.ends_with(" is not a zelmora part file")))
        << size << ": " << why;
  }
}

// Three parts of five zones, 0 and 3 in part 1, 1 and 4 in part 2, 2 in
// part 3.
struct ThreeParts {
  TempDir dir;
  std::string base = dir.file("b");
  std::string part(int n, int of = 3) const { return part_path(base, Part{n, of}); }
  ThreeParts() {
    write_part(part(1), sample(Part{1, 3}, {0, 3}));
    write_part(part(2), sample(Part{2, 3}, {1, 4}));
    write_part(part(3), sample(Part{3, 3}, {2}));
  }
};

TEST(PartFiles, MergeJoinsThePartsInZoneOrder) {
  ThreeParts run;
  // Files of other names beside them are no parts.
  write_file(run.base + ".part-1-of-3.old", "x");
  write_file(run.base + "x.part-1-of-2", "x");
  write_file(run.dir.file(".b.part-1-of-2.99-1.tmp"), "x");
  const MergedRun merged = merge_parts(run.base);
  EXPECT_EQ(merged.fingerprint, "run-A");
  // The reports as part 1 holds them, its lead too.
  expect_same(PartContents{"run-A", Part{1, 3}, 5, merged.reports, merged.zones},
              sample(Part{1, 3}, {0, 1, 2, 3, 4}));
}

// A merge a zone at a time hands the zones over in zone order, each with
// its texts as the part it checked holds them, even should a part file be
// replaced before its zones are read.
TEST(PartFiles, AMergeReadsThePartsItChecked) {
  ThreeParts run;
  PartMerge merge(run.base);
  EXPECT_EQ(merge.fingerprint(), "run-A");
  PartContents other = sample(Part{2, 3}, {1, 4});
  other.zones[0].texts[0] = "rows of another run\n";
  write_part(run.part(2), other);
  const PartContents all = sample(Part{1, 3}, {0, 1, 2, 3, 4});
  PartZone z;
  for (const PartZone& want : all.zones) {
    ASSERT_TRUE(merge.next(z));
    EXPECT_EQ(z.zone, want.zone);
    EXPECT_EQ(z.id, want.id);
    EXPECT_EQ(z.texts, want.texts);
  }
  EXPECT_FALSE(merge.next(z));
}

// A run split in one part merges as well.
TEST(PartFiles, MergeOfOnePart) {
  TempDir dir;
  write_part(dir.file("b.part-1-of-1"), sample(Part{1, 1}, {0, 1, 2, 3, 4}));
  EXPECT_EQ(merge_parts(dir.file("b")).zones.size(), 5u);
}

TEST(PartFiles, MergeRefusesPartsThatAreNotOneWholeRun) {
  struct Case {
    const char* what;
    std::function<void(ThreeParts&)> change;
    std::function<std::string(const ThreeParts&)> message;
  };
  const std::vector<Case> cases = {
      {"a part missing", [](ThreeParts& r) { ::unlink(r.part(2).c_str()); },
       [](const ThreeParts& r) { return "Missing part file: " + r.part(2); }},
      {"two parts missing",
       [](ThreeParts& r) {
         ::unlink(r.part(1).c_str());
         ::unlink(r.part(3).c_str());
       },
       [](const ThreeParts& r) { return "Missing part files: " + r.part(1) + ", " + r.part(3); }},
      {"no part at all",
       [](ThreeParts& r) {
         for (int n = 1; n <= 3; ++n) ::unlink(r.part(n).c_str());
       },
       [](const ThreeParts& r) {
         return "No part files of " + r.base + " (" + r.base +
                ".part-I-of-N, written by zelmora --part I/N)";
       }},
      {"a part of a run in other parts",
       [](ThreeParts& r) {
         write_part(r.part(2, 4), sample(Part{2, 4}, {1}));
       },
       [](const ThreeParts& r) {
         return "Part files of two runs: " + r.part(1) + " and " + r.part(2, 4) +
                "; remove those of the other run";
       }},
      {"a part of another run",
       [](ThreeParts& r) {
         write_part(r.part(3), sample(Part{3, 3}, {2}, "run-B"));
       },
       [](const ThreeParts& r) {
         return r.part(3) + " is a part of another run than " + r.part(1);
       }},
      {"a part of another count of zones",
       [](ThreeParts& r) {
         PartContents c = sample(Part{2, 3}, {1, 4});
         c.zone_count = 6;
         write_part(r.part(2), c);
       },
       [](const ThreeParts& r) {
         return r.part(2) + " is a part of another run than " + r.part(1);
       }},
      {"a part of other reports",
       [](ThreeParts& r) {
         PartContents c = sample(Part{2, 3}, {1, 4});
         c.reports[0].header = "OTHER HEADER\n";
         write_part(r.part(2), c);
       },
       [](const ThreeParts& r) {
         return r.part(2) + " is a part of another run than " + r.part(1);
       }},
      {"a part under another part's name",
       [](ThreeParts& r) {
         write_part(r.part(2), sample(Part{3, 3}, {1, 4}));
       },
       [](const ThreeParts& r) { return r.part(2) + " holds part 3 of 3, not part 2 of 3"; }},
      {"a zone in two parts",
       [](ThreeParts& r) {
         write_part(r.part(3), sample(Part{3, 3}, {2, 3}));
       },
       [](const ThreeParts& r) {
         return "Zone zone-3 is in both " + r.part(1) + " and " + r.part(3);
       }},
      {"a zone twice in one part",
       [](ThreeParts& r) {
         write_part(r.part(3), sample(Part{3, 3}, {2, 2}));
       },
       [](const ThreeParts& r) { return "Zone zone-2 is twice in " + r.part(3); }},
      {"a zone in no part",
       [](ThreeParts& r) {
         write_part(r.part(2), sample(Part{2, 3}, {1}));
       },
       [](const ThreeParts& r) { return "Zone 5 of 5 is in no part file of " + r.base; }},
      {"the first zone in no part",
       [](ThreeParts& r) {
         write_part(r.part(1), sample(Part{1, 3}, {3}));
       },
       [](const ThreeParts& r) { return "Zone 1 of 5 is in no part file of " + r.base; }},
      {"a part cut short",
       [](ThreeParts& r) {
         const std::string bytes = read_file(r.part(2));
         write_file(r.part(2), bytes.substr(0, bytes.size() / 2));
       },
       [](const ThreeParts& r) {
         return "Part file " + r.part(2) + " is cut short (its run may not have ended)";
       }},
      {"a part that is not one", [](ThreeParts& r) { write_file(r.part(3), "LID ZONE\n"); },
       [](const ThreeParts& r) { return r.part(3) + " is not a zelmora part file"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ThreeParts run;
    c.change(run);
    EXPECT_EQ(refusal([&] { merge_parts(run.base); }), c.message(run));
  }
}

}  // namespace
}  // namespace zelmora::zones
