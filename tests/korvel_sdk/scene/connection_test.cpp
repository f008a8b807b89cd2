#include "graph_test_util.h"
#include "korvel_sdk/eval_ctx.h"

namespace korvel_test {
namespace {

using hl::korvel_sdk::EvalCtx;

// Eval functions that write a fixed value of their output's type.
bool evalInt(EvalCtx*, void* out) {
    *static_cast<int64_t*>(out) = 7;
    return true;
}
bool evalReal(EvalCtx*, void* out) {
    *static_cast<double*>(out) = 0.25;
    return true;
}
bool evalFails(EvalCtx*, void*) { return false; }

TEST(InputConnections, CycleMoveAndTypes) {
    Graph g;
    Node* a = g.add("a");
    Node* b = g.add("b");
    Node* c = g.add("c");
    Output* aOut = makeOutput(a, "out", AttrType::Real);
    Output* bOut = makeOutput(b, "out", AttrType::Real);
    Input* bIn = makeInput(b, "x", AttrType::Real);
    Input* aIn = makeInput(a, "x", AttrType::Real);
    CountingObserver seen;
    b->subscribe(&seen);

    ASSERT_TRUE(bIn->connect(aOut));  // a feeds b
    EXPECT_EQ(seen.connected, 1);
    EXPECT_TRUE(bIn->connect(aOut));  // already: nothing reported
    EXPECT_EQ(seen.connected, 1);
    {
        LogCapture log;
        const bool closed = aIn->connect(bOut);
        const bool own = bIn->connect(bOut);
        const std::string text = log.text();
        EXPECT_FALSE(closed);
        EXPECT_NE(text.find("Cannot connect 'a.x' to 'b.out', it would create a cycle."),
                  std::string::npos);
        EXPECT_FALSE(own);  // own node: silent
        EXPECT_EQ(countOf(text, "Cannot connect"), 1);
    }

    // Moving from a's output to c's keeps one reference, now held by c's output.
    Output* cOut = makeOutput(c, "out", AttrType::Int);
    bIn->incRef();
    ASSERT_TRUE(bIn->connect(cOut));
    EXPECT_EQ(seen.connected, 2);
    EXPECT_FALSE(aOut->connectedTo(bIn));
    EXPECT_EQ(cOut->inputCount(), 1u);
    EXPECT_EQ(bIn->output(), cOut);
    // Removal lets go of the connection and of the node: the kept input reaches neither.
    ASSERT_TRUE(b->removeInput(hl::String("x")));
    EXPECT_FALSE(bIn->connected());
    EXPECT_EQ(cOut->inputCount(), 0u);
    EXPECT_EQ(bIn->ownerNode(), nullptr);
    bIn->decRef();  // the last reference: no leak, no double free

    // Types: a Bool input refuses a Real output; a Null input takes a String output's type.
    Input* flag = makeInput(c, "flag", AttrType::Bool);
    Input* blank = makeInput(c, "blank", AttrType::Null);
    Output* text = makeOutput(a, "name", AttrType::String);
    LogCapture log;
    const bool boolOk = flag->connect(aOut);
    const bool textOk = blank->connect(text);
    const std::string msg = log.text();
    EXPECT_FALSE(boolOk);
    EXPECT_NE(msg.find("Cannot connect Bool 'c.flag' to Real 'a.out', they have incompatible "
                       "types."),
              std::string::npos);
    EXPECT_TRUE(textOk);
    EXPECT_EQ(blank->type(), AttrType::String);
    EXPECT_TRUE(blank->connect(nullptr));
    EXPECT_FALSE(blank->connected());
}

TEST(InputConnections, DisableAndRestore) {
    Graph g;
    Node* a = g.add("a");
    Node* b = g.add("b");
    Output* p = makeOutput(a, "out", AttrType::Real);
    Output* q = makeOutput(a, "other", AttrType::Real);
    Input* x = makeInput(b, "x", AttrType::Real);
    ASSERT_TRUE(x->connect(p));

    EXPECT_FALSE(x->disableOutput(false));  // nothing kept
    ASSERT_TRUE(x->disableOutput(true));
    EXPECT_FALSE(x->connected());
    EXPECT_TRUE(x->outputDisabled());
    EXPECT_EQ(x->disabledOutput(), p);
    Input* kept = x->findDisabledMeta();
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->isDisabledOutputMeta());
    EXPECT_EQ(kept->disabledInput(), x);

    ASSERT_TRUE(x->disableOutput(false));
    EXPECT_EQ(x->output(), p);
    EXPECT_FALSE(x->outputDisabled());
    EXPECT_FALSE(kept->connected());

    // A new connection first brings the kept one back, then goes on.
    ASSERT_TRUE(x->disableOutput(true));
    ASSERT_TRUE(x->connect(q));
    EXPECT_EQ(x->output(), q);
    EXPECT_FALSE(x->outputDisabled());
    EXPECT_FALSE(p->connected());

    // Element inputs keep their connection under their own meta path.
    Input* arr = static_cast<Input*>(b->createArray(hl::String("ws"), AttrType::Real));
    Input* e0 = static_cast<Input*>(arr->appendElement());
    ASSERT_TRUE(e0->connect(p));
    ASSERT_TRUE(e0->disableOutput(true));
    EXPECT_EQ(e0->findDisabledMeta()->disabledInput(), e0);
}

TEST(InputReaders, EvaluatedSetsAndOwnValues) {
    Graph g;
    Node* src = g.add("src");
    src->evalFn = evalInt;
    Node* reals = g.add("reals");
    reals->evalFn = evalReal;
    Node* dst = g.add("dst");
    EvalCtx shading;
    EvalCtx* ctx = &shading;

    Input* r = makeInput(dst, "r", AttrType::Real);
    r->setReal(2.5);
    ASSERT_TRUE(r->connect(makeOutput(src, "i", AttrType::Int)));
    double d = 0;
    EXPECT_TRUE(r->asReal(d, true, ctx));
    EXPECT_EQ(d, 7.0);
    {
        LogCapture log;
        EXPECT_TRUE(r->asReal(d, false, nullptr));
        EXPECT_TRUE(log.text().empty());
    }
    EXPECT_EQ(d, 2.5);

    // Own value conversions and their messages, only on the quiet path.
    int64_t i = 0;
    bool flag = false;
    {
        LogCapture log;
        EXPECT_TRUE(r->asInt(i, false, nullptr));  // the own value: no evaluation asked
        EXPECT_FALSE(r->asBool(flag, false, nullptr));
        EXPECT_FALSE(r->asBool(flag, false, ctx));
        const std::string text = log.text();
        EXPECT_EQ(i, 3);
        EXPECT_NE(text.find("Reading Real 'r' as Int."), std::string::npos);
        EXPECT_EQ(countOf(text, "Cannot read Real 'r' as Bool."), 1);
    }

    // A Vec3 input reads a Real output as (r, r, r); a Real reader leaves a Vec3 connection alone.
    Input* v = makeInput(dst, "v", AttrType::Vec3);
    ASSERT_TRUE(v->connect(makeOutput(reals, "out", AttrType::Real)));
    hl::korvel_sdk::Vec3 vec;
    EXPECT_TRUE(v->asVec3(vec, true, ctx));
    EXPECT_EQ(comps(vec)[0], 0.25);
    EXPECT_EQ(comps(vec)[2], 0.25);
    Input* v2 = makeInput(dst, "v2", AttrType::Vec3);
    Node* vecs = g.add("vecs");
    vecs->evalFn = evalFails;
    ASSERT_TRUE(v2->connect(makeOutput(vecs, "out", AttrType::Vec3)));
    {
        LogCapture log;
        EXPECT_FALSE(v2->asReal(d, true, ctx));
        EXPECT_TRUE(log.text().empty());
    }

    // A String input whose String connection fails reads its own text.
    Input* s = makeInput(dst, "s", AttrType::String);
    s->set("own");
    ASSERT_TRUE(s->connect(makeOutput(vecs, "name", AttrType::String)));
    hl::String text;
    EXPECT_TRUE(s->asString(text, true, ctx));
    EXPECT_EQ(text, hl::String("own"));

    LogCapture log;
    hl::korvel_sdk::interfaces::INode* n = nullptr;
    hl::BufRef buf{};
    EXPECT_FALSE(s->asNode(n, true, ctx));
    EXPECT_FALSE(s->asBuffer(buf, true, ctx));
    const std::string msgs = log.text();
    EXPECT_NE(msgs.find("Cannot read String 's' as Node."), std::string::npos);
    EXPECT_NE(msgs.find("Cannot read String 's' as BufRef."), std::string::npos);
}

TEST(InputConnections, RemovedChildrenLetGoOfTheirOutputs) {
    Graph g;
    Node* a = g.add("a");
    Node* b = g.add("b");
    Output* out = makeOutput(a, "out", AttrType::Real);
    auto* obj = makeInput(b, "obj", AttrType::Object);
    auto* member = static_cast<Input*>(obj->createInput(hl::String("m"), AttrType::Real));
    auto* arr = static_cast<Input*>(b->createArray(hl::String("arr"), AttrType::Real));
    auto* element = static_cast<Input*>(arr->appendElement());
    ASSERT_TRUE(member->connect(out));
    ASSERT_TRUE(element != nullptr && element->connect(out));
    member->incRef();
    element->incRef();
    ASSERT_TRUE(obj->removeInput(hl::String("m")));
    EXPECT_EQ(out->inputCount(), 1u);
    EXPECT_FALSE(member->connected());
    // A whole container goes with every connection below it.
    ASSERT_TRUE(b->removeInput(hl::String("arr")));
    EXPECT_EQ(out->inputCount(), 0u);
    EXPECT_FALSE(element->connected());
    EXPECT_EQ(element->ownerNode(), nullptr);
    member->decRef();
    element->decRef();
}

// Unsubscribes itself, or another observer, from inside a notification.
struct Leaver : CountingObserver {
    Node* node = nullptr;
    NodeObserver* victim = nullptr;
    void onInputChanged(hl::korvel_sdk::Input i) override {
        CountingObserver::onInputChanged(i);
        node->unsubscribe(victim ? victim : this);
    }
};

TEST(NodeObservers, SubscribeAndUnsubscribeDuringNotification) {
    Graph g;
    Node* n = g.add("n");
    Input* r = makeInput(n, "r", AttrType::Real);
    Leaver self;
    self.node = n;
    CountingObserver later;
    Leaver killer;
    killer.node = n;
    killer.victim = &later;

    EXPECT_TRUE(n->subscribe(&self));
    EXPECT_FALSE(n->subscribe(&self));
    EXPECT_TRUE(n->subscribe(&killer));
    EXPECT_TRUE(n->subscribe(&later));
    r->setReal(1);
    EXPECT_EQ(self.changed, 1);
    EXPECT_EQ(killer.changed, 1);
    EXPECT_EQ(later.changed, 0);  // removed by an earlier observer of the same event
    r->setReal(2);
    EXPECT_EQ(self.changed, 1);  // gone after unsubscribing itself
    EXPECT_EQ(killer.changed, 2);
    EXPECT_FALSE(n->unsubscribe(&self));

    // Quiet nodes only become dirty.
    n->quiet = true;
    n->setDirty(false);
    r->setReal(3);
    EXPECT_TRUE(n->dirty(false));
    EXPECT_EQ(killer.changed, 2);
    n->quiet = false;
    EXPECT_TRUE(n->unsubscribeAll());
    EXPECT_FALSE(n->unsubscribeAll());
}

int g_changedCalls = 0;
bool changedSetsAnother(hl::korvel_sdk::interfaces::INode* node,
                        hl::korvel_sdk::interfaces::IInput*) {
    ++g_changedCalls;
    static_cast<Input*>(static_cast<Node*>(node)->findInputByName(hl::String("b")))
        ->setReal(g_changedCalls);
    return true;
}

TEST(NodeObservers, ChangedDoesNotRecurse) {
    Graph g;
    Node* n = g.add("n");
    Input* a = makeInput(n, "a", AttrType::Real);
    makeInput(n, "b", AttrType::Real);
    CountingObserver seen;
    n->subscribe(&seen);
    n->changedFn = changedSetsAnother;
    g_changedCalls = 0;
    a->setReal(1);
    EXPECT_EQ(g_changedCalls, 1);
    EXPECT_EQ(seen.changed, 2);  // the Changed function's own edit still reaches observers
}

}  // namespace
}  // namespace korvel_test
