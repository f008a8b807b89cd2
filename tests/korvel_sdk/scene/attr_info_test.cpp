/*
 * Checks the definitions behind inputs: finding enum items by text, integer or real, converting
 * defaults to the definition's type or refusing them, and matching accepted names and labels. Each
 * definition sits in a holder that takes a reference at the start of its scope and drops it at the
 * end. Enum items fetched from a definition are used only while that holder lives.
 */
#include "scene_test_util.h"

namespace korvel_test {
namespace {

using hl::korvel_sdk::impl::AttrInfo;
using hl::korvel_sdk::interfaces::IEnumItem;

// A definition held the way inputs hold it.
struct Held {
    explicit Held(AttrInfo* i) : info(i) { info->incRef(); }
    ~Held() { info->decRef(); }
    AttrInfo* operator->() { return info; }
    AttrInfo* info;
};

TEST(AttrInfo, EnumLookupByValueAndLabel) {
    Held def(new AttrInfo(AttrType::String));
    EXPECT_FALSE(def->isEnum());
    IEnumItem* linear = def->addEnumItem(hl::String("linearWorkflow"), hl::String(),
                                         hl::String(), hl::String());
    IEnumItem* wide = def->addEnumItem(hl::String("wide"), hl::String(), hl::String("Help"),
                                       hl::String("auto"));
    IEnumItem* third = def->addEnumItem(0.3, hl::String("Third"), hl::String(), hl::String());
    IEnumItem* trunc = def->addEnumItem(2.9, hl::String(), hl::String(), hl::String());
    EXPECT_TRUE(def->isEnum());
    EXPECT_EQ(def->enumItemCount(), 4u);
    // With four items the valid indexes are 0 to 3; one past the end gives null.
    EXPECT_EQ(def->enumItem(4), nullptr);
    EXPECT_EQ(def->enumItem(1), wide);

    EXPECT_EQ(wide->index(), 1);
    EXPECT_EQ(wide->intValue(), 1);  // a string item's integer is its index
    EXPECT_EQ(std::string(wide->label(hl::String("en")).buf()), "Wide");
    // Help stored under "auto" also answers a request for "de".
    EXPECT_EQ(std::string(wide->help(hl::String("de")).buf()), "Help");
    // Without a label one is made from the value, splitting at the inner capital and raising the
    // first letter.
    EXPECT_EQ(std::string(linear->label(hl::String("fr")).buf()), "Linear Workflow");
    // The integer of a real item is cut, not rounded, while its text keeps the full 2.9.
    EXPECT_EQ(trunc->intValue(), 2);
    EXPECT_EQ(std::string(trunc->strValue().buf()), "2.9");

    EXPECT_EQ(def->findEnumItem(hl::String("LINEARWORKFLOW")), linear);
    // In doubles 0.1 + 0.2 is slightly more than 0.3, so this passes only if reals are compared
    // with a tolerance.
    EXPECT_EQ(def->findEnumItem(0.1 + 0.2), third);
    // An integer is matched against the item's value, not its position: index 2 belongs to the 0.3
    // item.
    EXPECT_EQ(def->findEnumItem(static_cast<int64_t>(2)), trunc);
    EXPECT_EQ(def->findEnumItem(hl::String("missing")), nullptr);
    EXPECT_EQ(def->findEnumItem(static_cast<int64_t>(99)), nullptr);

    // An item that no definition filled.
    auto* blank = new hl::korvel_sdk::impl::EnumItem();
    EXPECT_FALSE(blank->isValid());
    EXPECT_EQ(blank->intValue(), -1);
    EXPECT_EQ(blank->realValue(), -1.0);
    EXPECT_TRUE(blank->label(hl::String("en")).isEmpty());
    blank->decRef();
}

TEST(AttrInfo, DefaultsConvertIntoTheDefinitionType) {
    Held intDef(new AttrInfo(AttrType::Int));
    int64_t i = -1;
    EXPECT_TRUE(intDef->setDefault(true));
    EXPECT_TRUE(intDef->getDefault(i));
    EXPECT_EQ(i, 1);
    // A real default is rounded for an Int definition, 2.6 to 3, unlike the cut made for enum
    // items.
    EXPECT_TRUE(intDef->setDefault(2.6));
    EXPECT_TRUE(intDef->getDefault(i));
    EXPECT_EQ(i, 3);
    EXPECT_FALSE(intDef->setDefault(hl::String("x")));

    Held realDef(new AttrInfo(AttrType::Real));
    double d = -1;
    EXPECT_TRUE(realDef->getMin(d));  // typed limits read as zero
    EXPECT_EQ(d, 0.0);
    EXPECT_FALSE(realDef->setDefault(hl::String("1")));

    Held fromDocument(new AttrInfo());
    fromDocument->value = Value(AttrType::String);
    hl::String s("unchanged");
    EXPECT_FALSE(fromDocument->getMin(s));
    // The failed read also clears the caller's text, so an earlier value does not survive it.
    EXPECT_TRUE(s.isEmpty());

    Held strDef(new AttrInfo(AttrType::String));
    EXPECT_TRUE(strDef->setDefault(hl::String("hello")));
    EXPECT_TRUE(strDef->getDefault(s));
    EXPECT_EQ(s, hl::String("hello"));
    // The cast picks the node overload, which a bare nullptr would not name.
    EXPECT_FALSE(strDef->setDefault(static_cast<hl::korvel_sdk::interfaces::INode*>(nullptr)));
    EXPECT_FALSE(strDef->setDefault(hl::BufRef()));
}

TEST(AttrInfo, AcceptsAndLabels) {
    Held def(new AttrInfo(AttrType::Node));
    // Before a list is set, the name "mesh" passes; afterwards it must match an entry, ignoring
    // case.
    EXPECT_TRUE(def->accepts(hl::String("mesh")));
    hl::StringVector list;
    list.push_back(hl::String("Mesh"));
    def->setAccepted(list);
    list.push_back(hl::String("xform"));  // the definition kept its own copy
    EXPECT_EQ(def->accepted().size(), 1u);
    EXPECT_TRUE(def->accepts(hl::String("mesh")));
    EXPECT_FALSE(def->accepts(hl::String("xform")));
    EXPECT_FALSE(def->accepts(static_cast<hl::korvel_sdk::interfaces::INode*>(nullptr)));

    EXPECT_TRUE(def->setLabel(hl::String("Gain"), hl::String("auto")));
    EXPECT_EQ(def->label(hl::String("en")), hl::String("Gain"));
    EXPECT_EQ(def->label(hl::String("xx")), hl::String("Gain"));
}

}  // namespace
}  // namespace korvel_test
