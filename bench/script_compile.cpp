// bench-link: morun_script
// Compiles generated Shift-JIS scripts, teardown included, beside one plain iconv() call that
// converts the same bytes to UTF-16 as the yardstick: a story of about 5 MB, and a script that
// declares 32,000 variables whose names share their first letter (one hash run).
#include "platform/text.h"
#include "script/script_group.h"
#include "script/variables.h"

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// A story-like script: pages of one- to three-line messages with voices, pictures, variables,
// labels and jumps between them.
const std::string& Story()
{
    static const std::string script = [] {
        const std::u16string phrases[] = {
            u"「おはよう、今日はいい天気だね」",
            u"　彼女はそう言って、窓の外を眺めた。",
            u"遠くで電車の音が聞こえる。いつもと同じ朝のはずだった。",
            u"「ねえ、放課後に少し時間ある？」",
        };
        std::string phraseBytes[4];
        for (int i = 0; i < 4; ++i)
            phraseBytes[i] = Utf16ToCp932(phrases[i]);

        std::string out;
        out.reserve(6 << 20);
        for (int page = 0; out.size() < (5u << 20); ++page) {
            std::string n = std::to_string(page);
            out += "// page " + n + "\n";
            out += ".LAB P" + n + "\n";
            out += ".GRP BG" + std::to_string(page % 40) + "\n";
            out += ".CHR CH" + std::to_string(page % 7) + " \n";
            out += "@v" + std::to_string(100000 + page) + "\n";
            out += phraseBytes[page % 4] + "\n";
            out += phraseBytes[(page + 1) % 4] + "\n";
            out += ".PST SCORE + " + std::to_string(page % 5) + "\n";
            out += ".VOI V" + std::to_string(page) + "\n";
            out += phraseBytes[(page + 2) % 4] + "\n";
            out += ".PJP SCORE > 100 P" + std::to_string(page + 2) + "\n";
            out += phraseBytes[(page + 3) % 4] + "\n";
            out += "\n";
        }
        return out;
    }();
    return script;
}

// 32,000 flags named F0 .. F31999, each set once and tested once.
const std::string& ManyVariables()
{
    static const std::string script = [] {
        std::string out;
        for (int i = 0; i < 32000; ++i) {
            std::string n = std::to_string(i);
            out += ".PST F" + n + " = 1\n";
            out += ".PJP F" + n + " = 1 L" + n + "\n";
        }
        return out;
    }();
    return script;
}

void SetBytes(benchmark::State& state, const std::string& script)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(script.size()));
    size_t lines = 0;
    for (char c : script)
        lines += c == '\n';
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["MB"] = static_cast<double>(script.size()) / (1 << 20);
}

// The group and the variables it declared are freed inside the clock.
void Compile(benchmark::State& state, const std::string& script)
{
    for (auto _ : state) {
        auto* group = new TextScript::ScriptStateGroup;
        group->Compile(script.data(), script.size(), u"bench.txt");
        benchmark::DoNotOptimize(group->m_count);
        delete group;
        LiveVariables.Clear();
    }
    SetBytes(state, script);
}

// One iconv() call over the whole input into a buffer made beforehand.
void PlainIconv(benchmark::State& state, const std::string& script)
{
    iconv_t cd = iconv_open("UTF-16LE", "CP932");
    std::vector<char> out(script.size() * 2);
    for (auto _ : state) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(script.data());
        size_t inLeft = script.size();
        char* dst = out.data();
        size_t outLeft = out.size();
        size_t r = iconv(cd, &src, &inLeft, &dst, &outLeft);
        if (r == size_t(-1) || inLeft != 0) {
            state.SkipWithError("iconv stopped");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
    SetBytes(state, script);
}

void ConvertStory(benchmark::State& state) { PlainIconv(state, Story()); }
void CompileStory(benchmark::State& state) { Compile(state, Story()); }
void ConvertManyVariables(benchmark::State& state) { PlainIconv(state, ManyVariables()); }
void CompileManyVariables(benchmark::State& state) { Compile(state, ManyVariables()); }

// Prints each compile's time as a multiple of its yardstick's after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const char* pairs[][2] = { { "CompileStory", "ConvertStory" }, { "CompileManyVariables", "ConvertManyVariables" } };
        for (auto& pair : pairs) {
            auto compile = m_times.find(pair[0]);
            auto convert = m_times.find(pair[1]);
            if (compile != m_times.end() && convert != m_times.end() && convert->second > 0)
                std::printf("%s / %s = %.2f (goal: within 3)\n", pair[0], pair[1], compile->second / convert->second);
        }
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

BENCHMARK(ConvertStory)->Unit(benchmark::kMillisecond);
BENCHMARK(CompileStory)->Unit(benchmark::kMillisecond);
BENCHMARK(ConvertManyVariables)->Unit(benchmark::kMillisecond);
BENCHMARK(CompileManyVariables)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
