#pragma once

// Stages made from USD text in memory, for the importer's helper and reader tests.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "korvel_sdk/usd/asset_resolver.h"
#include "korvel_sdk/usd/stage.h"
#include "korvel_sdk/usd/usda_reader.h"

namespace korvel_usd_import_test {

using namespace hl::korvel_sdk;

/// A stage of one text layer, its asset paths resolved by `resolver` when one is given; fails
/// the test when the text does not parse.
inline std::unique_ptr<usd::Stage> stageOf(const std::string& text,
                                           usd::AssetResolver* resolver = nullptr) {
    std::string error;
    std::shared_ptr<const usd::Layer> layer =
        usd::readUsdaText(text, "/mem/test.usda", resolver, &error);
    EXPECT_TRUE(layer) << error;
    if (!layer) return nullptr;
    return usd::Stage::open(
        "/mem/test.usda",
        [layer](const std::string& id) -> std::shared_ptr<const usd::Layer> {
            return id == "/mem/test.usda" ? layer : nullptr;
        },
        nullptr);
}

inline usd::Prim primAt(const usd::Stage& stage, const char* path) {
    return stage.primAtPath(usd::SdfPath(path));
}

}  // namespace korvel_usd_import_test
