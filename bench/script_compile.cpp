// bench-link: morun_script
// Compiles a generated Shift-JIS script of about 6 MB, beside a plain conversion of the same bytes
// to UTF-16 as the yardstick.
#include "platform/text.h"
#include "script/script_group.h"
#include "script/variables.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// A story-like script: pages of one- to three-line messages with voices, pictures, variables,
// labels and jumps between them.
const std::string& Script()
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
        out.reserve(7 << 20);
        for (int page = 0; out.size() < (6u << 20); ++page) {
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

void SetBytes(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Script().size()));
    state.counters["lines"] = 0;
    size_t lines = 0;
    for (char c : Script())
        lines += c == '\n';
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["MB"] = static_cast<double>(Script().size()) / (1 << 20);
}

void CompileScript(benchmark::State& state)
{
    const std::string& script = Script();
    for (auto _ : state) {
        auto* group = new TextScript::ScriptStateGroup;
        group->Compile(script.data(), script.size(), u"bench.txt");
        benchmark::DoNotOptimize(group->m_count);
        state.PauseTiming();
        delete group;
        LiveVariables.Clear();
        state.ResumeTiming();
    }
    SetBytes(state);
}

void ConvertScript(benchmark::State& state)
{
    const std::string& script = Script();
    for (auto _ : state) {
        std::u16string text = Cp932ToUtf16(script);
        benchmark::DoNotOptimize(text.data());
    }
    SetBytes(state);
}

}

BENCHMARK(ConvertScript)->Unit(benchmark::kMillisecond);
BENCHMARK(CompileScript)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
