// The fixture of the undo tests: a tree, a store beside it, and the runs made on the tree.
#pragma once

#include <map>
#include <string>

#include "jobs/tests/TestSupport.h"
#include "platform/RunStore.h"

namespace quandrel::test {

// A tree, a store beside it, and the runs made on the tree.
class UndoFixture : public ::testing::Test {
protected:
    std::string Store() const { return storePath.empty() ? state.path("runs") : storePath; }
    std::string Claims() const { return claimsPath.empty() ? state.path("claims") : claimsPath; }

    // Runs a journaled Replace; its run's id.
    std::string ReplaceRun(ReplaceInputs in, Recorder &rec, fs::UndoLimits limits = {})
    {
        in.journal = JournalPlan{Store(), fs::NewRunId(), limits};
        RunJob(in, rec);
        return in.journal.id;
    }
    std::string ReplaceRun(const std::string &find, const std::string &replace, bool backup = false)
    {
        Recorder rec;
        ReplaceInputs in = Replace(tree.root(), "*.txt", find, replace);
        in.backup = backup;
        in.subFolders = true;
        return ReplaceRun(in, rec);
    }
    // Undoes a run through the start command, as the windows and quandrel-cli do.
    Recorder Undo(const std::string &id = {})
    {
        Recorder rec;
        const CommandOutcome outcome = PrepareUndo(UndoFields{Store(), id, 1, Claims()});
        const auto *launch = std::get_if<LaunchData>(&outcome);
        EXPECT_TRUE(launch) << std::get<Refusal>(outcome).message;
        if (launch)
            RunJob(launch->inputs, rec);
        return rec;
    }
    std::map<std::string, std::string> Remarks(const Recorder &rec) const
    {
        std::map<std::string, std::string> out;
        for (const ResultRow &r : rec.rows)
            out[r.truePath.substr(r.truePath.rfind('/') + 1)] = (r.success ? "完成 " : "失败 ") + r.remark;
        return out;
    }

    TempTree tree, state;
    std::string storePath, claimsPath;  // elsewhere than in `state` when set
};

}  // namespace quandrel::test
