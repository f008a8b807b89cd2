#pragma once

// A shell test with an exporter made once the standard session answers Rara's unit.

#include <memory>

#include "exporter/exporter.h"
#include "util/shell_fixture.h"

namespace exporter_test {

class ExporterFixture : public shell_test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        exporter = std::make_unique<hl::korvel_rara::Exporter>();
    }
    hl::korvel_sdk::Scene scene() const { return exporter->scene; }

    std::unique_ptr<hl::korvel_rara::Exporter> exporter;
};

}  // namespace exporter_test
