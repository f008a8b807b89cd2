#pragma once

// A shell test with an exporter made once the standard session answers Rara's unit.

#include <memory>

#include "exporter/exporter.h"
#include "rara/host_control.h"
#include "util/shell_fixture.h"

namespace exporter_test {

/// One attribute of a host class a test adds.
inline rara_host::ClassAttribute attr(const char* name, const char* kind, double a = 0,
                                      double b = 0, double c = 0) {
    rara_host::ClassAttribute out;
    out.name = name;
    out.kind = kind;
    out.defaults[0] = a;
    out.defaults[1] = b;
    out.defaults[2] = c;
    return out;
}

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
