// The runs of a benchmark that stand for its figures: single runs, or over
// repetitions their median (other work shares the machine). A reporter that
// prints as the console reporter does and hands those runs on.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <utility>
#include <vector>

class BenchFigures : public benchmark::ConsoleReporter {
public:
    using Take = std::function<void(const Run& run, bool median)>;
    explicit BenchFigures(Take take) : take_(std::move(take)) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median =
                run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if ((run.run_type == Run::RT_Iteration || median) && !run.error_occurred)
                take_(run, median);
        }
    }

private:
    Take take_;
};
