#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hl/log.h"
#include "korvel_sdk/impl/attr_info.h"
#include "korvel_sdk/impl/input.h"
#include "korvel_sdk/impl/node.h"
#include "korvel_sdk/impl/scene.h"
#include "korvel_sdk/impl/value.h"

namespace korvel_test {

using hl::korvel_sdk::AttrType;
using hl::korvel_sdk::impl::Value;

/// Everything the log prints to the console while it lives. Named apart from the other test
/// folders' captures: one test program links them all.
class SceneLogCapture {
public:
    SceneLogCapture() {
        hl::logNewLine();  // a line an earlier test logged must not hide the same line here
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
    }
    std::string text() {
        if (!m_done) {
            m_text = testing::internal::GetCapturedStdout();
            m_text += testing::internal::GetCapturedStderr();
            m_done = true;
        }
        return m_text;
    }
    ~SceneLogCapture() { text(); }

private:
    bool m_done = false;
    std::string m_text;
};

using LogCapture = SceneLogCapture;

inline int countOf(const std::string& haystack, const std::string& needle) {
    int n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + needle.size()))
        ++n;
    return n;
}

inline Value doubles(AttrType t, std::initializer_list<double> c) {
    Value v(t);
    int k = 0;
    for (double x : c) v.d[k++] = x;
    return v;
}

template <class M>
const double* comps(const M& m) {
    return reinterpret_cast<const double*>(&m);
}

}  // namespace korvel_test
