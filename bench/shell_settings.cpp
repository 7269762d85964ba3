// The settings store and the document map beside plain work of the same
// kind in the same run: a whole load and save of the five groups beside the
// same registry calls made directly, reading docs.xml beside a plain TinyXML
// parse of the same bytes, and a document lookup with one variable beside a
// std::map find. Repetitions of the sides run shuffled into each other.
#include <benchmark/benchmark.h>
#include <tinyxml.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/Median.h"
#include "foundation/RegKey.h"
#include "platform/registry/Registry.h"
#include "replication/messages/CMessageList.h"
#include "shell/core/docs/CDocUrlMap.h"
#include "shell/core/settings/CSettings.h"
#include "testsupport/PrivateWorld.h"

namespace {

// There is no trailing backslash here, since the group paths appended to it start with their own.
constexpr const char* kRoot = "SOFTWARE\\Quorvale Player";

// The world is built on first use and is not deleted, so paths taken from it hold until the
// process ends.
qvtest::PrivateWorld& World() {
  static qvtest::PrivateWorld* world = new qvtest::PrivateWorld;
  return *world;
}

std::string DocsPath() { return (World().Root() / "docs.xml").string(); }

// The world comes first, before any settings, key or file is touched. Saving once creates the keys
// that BM_PlainRegistryCalls opens without creating: without them its first read pass would skip
// its groups. The docs.xml left on disk is the input of both docs benchmarks.
void Setup() {
  World();
  CSettings settings;
  settings.m_connection->ConnectionType = 2;
  settings.m_connection->ProxyServer = "proxy.local";
  settings.m_connection->ProxyPort = "3128";
  settings.Save();
  RegKey key(HKEY_CURRENT_USER, (std::string(kRoot) + "\\Settings\\").c_str(), KEY_ALL_ACCESS, true);
  key.WriteString("infoserver", "https://127.0.0.1:9");
  CDocUrlMap map;
  map.LoadFile(DocsPath());  // writes the built-in copy
}

// The object is made outside the loop, so its construction is not timed.
void BM_SettingsLoadSave(benchmark::State& state) {
  CSettings settings;
  for (auto _ : state) {
    settings.Load();
    settings.Save();
  }
}

// The same opens, reads and flushed writes as one load and save.
struct Group {
  const char* key;
  // The type chooses what the write pass stores; the read pass takes whatever type it finds.
  std::vector<std::pair<const char*, DWORD>> values;  // name, type
};
const std::vector<Group>& Groups() {
  // The General path is listed three times on purpose, because each entry costs an open and a
  // close of its own. One iteration makes 5 opens with 20 reads, then 5 creates with 20 writes.
  static const std::vector<Group> groups = {
      {"\\Settings\\General\\",
       {{"DefaultMode", REG_DWORD}, {"AlwaysOnTopStandard", REG_DWORD}, {"AlwaysOnTopMini", REG_DWORD},
        {"AlwaysOnTopPocket", REG_DWORD}, {"RunOnStartup", REG_DWORD}, {"RunOnStartupWithUI", REG_DWORD}}},
      {"\\Settings\\Connection\\",
       {{"ConnectionType", REG_DWORD}, {"ProxyServer", REG_SZ}, {"ProxyPort", REG_SZ},
        {"UseProxyAuth", REG_DWORD}, {"ProxyUser", REG_SZ}, {"ProxyPwd", REG_SZ}}},
      {"\\Settings\\Cache\\", {{"CacheSize", REG_DWORD}}},
      // The message list stores its two values again when it is told.
      {"\\Settings\\General\\",
       {{"NotifyUpdates", REG_DWORD}, {"MinimumMessageCount", REG_DWORD}, {"AlertDuration", REG_DWORD},
        {"NewTimeInterval", REG_DWORD}, {"NotifyUpdates", REG_DWORD}, {"MinimumMessageCount", REG_DWORD}}},
      {"\\Settings\\General\\", {{"ShowTips", REG_DWORD}}},
  };
  return groups;
}

void BM_PlainRegistryCalls(benchmark::State& state) {
  for (auto _ : state) {
    // Pass 0 stands for the load and pass 1 for the save, so all reads come before the first
    // write.
    for (int pass = 0; pass < 2; ++pass) {
      for (const Group& group : Groups()) {
        const std::string path = std::string(kRoot) + group.key;
        HKEY key = nullptr;
        if (pass == 0) {
          if (RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &key) != 0) continue;
        } else if (RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr) != 0) {
          continue;
        }
        for (const auto& [name, type] : group.values) {
          BYTE data[520];
          // The query overwrites size with the length it found, so it must be reset to the full
          // 520 for each value.
          DWORD size = sizeof data;
          DWORD got = 0;
          if (pass == 0) {
            RegQueryValueEx(key, name, nullptr, &got, data, &size);
          } else if (type == REG_DWORD) {
            const DWORD value = 1;
            RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
            // Each value is flushed on its own rather than once per key, which makes 20 flushes an
            // iteration.
            RegFlushKey(key);
          } else {
            // The 5 bytes are the four letters and the terminating null, which a REG_SZ size
            // includes.
            RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>("text"), 5);
            RegFlushKey(key);
          }
        }
        RegCloseKey(key);
      }
    }
  }
}

void BM_DocMapLoad(benchmark::State& state) {
  // One map serves all iterations, so from the second on LoadFile works on a map that was loaded
  // before.
  CDocUrlMap map;
  for (auto _ : state) {
    map.LoadFile(DocsPath());
    benchmark::DoNotOptimize(map);
  }
}

void BM_PlainTinyXmlParse(benchmark::State& state) {
  for (auto _ : state) {
    // The file is opened and read again each time, so that this side pays for the disk access as
    // well as the parse.
    std::ifstream in(DocsPath(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    TiXmlDocument document;
    document.Parse(text.str().c_str(), nullptr, TIXML_ENCODING_UTF8);
    benchmark::DoNotOptimize(document);
  }
}

// The map is loaded on the first call only. BM_GetUrl calls this ahead of its loop, which keeps
// the load out of the lookup time.
CDocUrlMap& LoadedMap() {
  static CDocUrlMap* map = [] {
    auto* m = new CDocUrlMap;
    m->LoadFile(DocsPath());
    return m;
  }();
  return *map;
}

void BM_GetUrl(benchmark::State& state) {
  CDocUrlMap& map = LoadedMap();
  for (auto _ : state) benchmark::DoNotOptimize(map.GetUrl("quickhelp"));
}

void BM_PlainMapFind(benchmark::State& state) {
  // As many entries as the built-in docs.xml has.
  std::map<std::string, std::string> map;
  // The 35 filler entries and quickhelp make 36.
  for (int i = 0; i < 35; ++i) map["document" + std::to_string(i)] = "https://127.0.0.1:9/x";
  map["quickhelp"] = "https://127.0.0.1:9/client/win/1/support/quickhelp/index.html";
  for (auto _ : state) {
    const auto found = map.find("quickhelp");
    // The copy makes a string of its own part of the plain cost, beyond the bare find.
    std::string copy = found->second;
    benchmark::DoNotOptimize(copy);
  }
}

// Prints as the console reporter does and also gathers the time of each repetition by function
// name, from which main computes the goals after the run.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Aggregate rows such as mean and stddev arrive here too and must not be counted as samples;
      // failed runs are left out as well.
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      // The time is per iteration and in the benchmark's own unit, so both sides of a ratio must
      // be registered with the same unit.
      times[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
    }
  }
  // The names must match the registered functions exactly. Medians of 12 and 10 give 1.2; a plain
  // median of 0 gives 0 instead of a division by zero.
  double Ratio(const char* ours, const char* plain) {
    const double a = bench::Median(times[ours]);
    const double b = bench::Median(times[plain]);
    return b > 0 ? a / b : 0;
  }
  std::map<std::string, std::vector<double>> times;
};

}  // namespace

// Nine repetitions give each side nine samples, so the median is the fifth in order.
BENCHMARK(BM_SettingsLoadSave)->Repetitions(9)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainRegistryCalls)->Repetitions(9)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DocMapLoad)->Repetitions(9)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainTinyXmlParse)->Repetitions(9)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetUrl)->Repetitions(9);
BENCHMARK(BM_PlainMapFind)->Repetitions(9);

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  // The flag goes right after the program name, ahead of the user's own flags, so one given on the
  // command line is parsed later and wins.
  args.insert(args.begin() + 1, interleave);
  // The count is taken before the closing null is added, as argc does not include it. Initialize
  // then removes the flags it knows and lowers the count, so what remains is unrecognized.
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  // This runs after the arguments are accepted and before any benchmark, since the benchmarks rely
  // on the keys and the file it leaves.
  Setup();
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("goal settings-load-save: %.2f (at most 1.3)\n",
              reporter.Ratio("BM_SettingsLoadSave", "BM_PlainRegistryCalls"));
  std::printf("goal docs-load: %.2f (at most 1.5)\n",
              reporter.Ratio("BM_DocMapLoad", "BM_PlainTinyXmlParse"));
  std::printf("goal doc-url: %.2f (at most 3)\n", reporter.Ratio("BM_GetUrl", "BM_PlainMapFind"));
  CMessageList::DestroyInstance();
  benchmark::Shutdown();
  return 0;
}
