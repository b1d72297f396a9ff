// Running the catalogue importer in tests, and reading back what it wrote.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <memory>
#include <unistd.h>

#include "CssDatabase.h"
#include "GxEventView.h"
#include "css30_schema.h"
#include "css_test_util.h"
#include "gx_error.h"
#include "spawn_util.h"

inline const std::string kImporter = std::string(VEXKIT_BUILD_DIR) + "/src/tools/gxevimport/gxevimport";

inline std::string input(const std::string& name)
{
    return std::string(VEXKIT_TEST_DATA_DIR) + "/css/import/" + name;
}

struct Outcome {
    int status = -1;
    std::string err;
};

// Starts the importer without a shell; standard error goes to `errFile`.
inline pid_t spawnImporter(const std::string& errFile, const std::vector<std::string>& args)
{
    return startProgram(kImporter, args, errFile);
}

inline int exitStatus(pid_t pid)
{
    return finishProgram(pid);
}

// Runs the importer and waits for it.
inline Outcome runImporter(const ScratchDir& dir, const std::vector<std::string>& args)
{
    Outcome r;
    const std::string errFile = dir.file("stderr.txt");
    r.status = exitStatus(spawnImporter(errFile, args));
    r.err = readFile(errFile);
    return r;
}

// The rows of one table of a database, each as a record.
inline std::vector<CssRecord> tableRows(const std::string& prefix, const char* table)
{
    std::vector<CssRecord> rows;
    const CssSchema* schema = css_schema(table);
    std::string text = readFile(prefix + "." + table);
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        CssRow row;
        std::string why;
        EXPECT_EQ(css_parse_row(*schema, std::string_view(text).substr(start, end - start), &row,
                                &why),
                  0)
            << why;
        rows.emplace_back(row);
        start = end + 1;
    }
    return rows;
}

// Runs the importer into DIR/db and reads the database back.
class ImporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::access(kImporter.c_str(), X_OK) != 0)
            GTEST_SKIP() << "importer not built: " << kImporter;
        gx_set_complaints_quiet(true);
        prefix = dir.file("db");
    }
    void TearDown() override { gx_set_complaints_quiet(false); }

    // Events of the database, in origin-time order.
    std::vector<GXEVEvent*> load()
    {
        view = std::make_unique<GxEventView>(nullptr);
        EXPECT_EQ(view->configure("dbname", prefix.c_str(), nullptr), 0) << gx_error_text();
        PtrList* list = nullptr;
        view->refreshEvents(&list);
        view->sortEvents(list, 2);
        std::vector<GXEVEvent*> out;
        for (void* p : *list)
            out.push_back(static_cast<GXEVEvent*>(p));
        EXPECT_EQ(view->malformedRows(), 0);
        return out;
    }
    static std::string text(const DbRef& ref, const char* field)
    {
        std::string t;
        EXPECT_EQ(gx_db_get_text(ref, field, &t), 0);
        return t;
    }

    ScratchDir dir;
    std::string prefix;
    std::unique_ptr<GxEventView> view;
};
