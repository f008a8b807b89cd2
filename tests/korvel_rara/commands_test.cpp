/*
 * Checks the command side of the plugin API: syntax declaration, argument parsing, registration
 * and the status and result of a run. EchoCommand joins them: its static newSyntax() describes the
 * flags, doIt() parses against that syntax and hands its values back as a string array. The tests
 * go from the syntax alone, to the parser, to a whole run through the host, where the command must
 * be registered before it can be run.
 */
#include "host_fixture.h"
#include "rara/MFnPlugin.h"
#include "rara/MPxCommand.h"

namespace {

/// Answers its "-n" double and "-t" text, or fails with the parser's status.
class EchoCommand : public MPxCommand {
public:
    static void* creator() { return new EchoCommand; }
    static MSyntax newSyntax() {
        MSyntax s;
        s.addFlag("-n", "-number", MSyntax::kDouble);
        s.addFlag("-t", "-text", MSyntax::kString);
        // Declared without an argument type, so the flag stands alone; asking for its argument is
        // an error.
        s.addFlag("-q", "-quiet");
        return s;
    }
    MStatus doIt(const MArgList& args) override {
        MStatus status;
        // Parses on construction. Unknown flags and missing or badly typed arguments show up in
        // status, which has to be checked before the values are read.
        MArgDatabase db(syntax(), args, &status);
        if (!status) return status;
        if (db.isFlagSet("-q")) return MS::kSuccess;
        double n = 0;
        MString t;
        if (db.isFlagSet("-number")) status = db.getFlagArgument("-n", 0, n);
        // Runs only while status is still good, so a failure with the number isn't overwritten by
        // a successful read of the text.
        if (status && db.isFlagSet("-t")) status = db.getFlagArgument("-text", 0, t);
        if (!status) return status;
        MStringArray out;
        // std::to_string writes six decimals, so the argument 1 comes back as "1.000000".
        out.append(MString(std::to_string(n).c_str()));
        out.append(t);
        setResult(out);
        return MS::kSuccess;
    }
};

using CommandTest = HostTest;

TEST_F(CommandTest, SyntaxRefusesARepeatedFlagOrABadType) {
    MSyntax s;
    EXPECT_EQ(s.addFlag("-a", "-alpha", MSyntax::kLong), MS::kSuccess);
    // Either name alone is enough for a clash: here the short one repeats, in the next call the
    // long one.
    EXPECT_EQ(s.addFlag("-a", "-other"), MS::kFailure);
    EXPECT_EQ(s.addFlag("-b", "-alpha"), MS::kFailure);
    EXPECT_EQ(s.addFlag("-c", "-gamma", MSyntax::kInvalidArgType), MS::kInvalidParameter);
    // The three refused calls left nothing behind.
    EXPECT_EQ(s.flags().size(), 1u);
}

TEST_F(CommandTest, GetFlagArgumentChecksTheDeclaredType) {
    MSyntax s = EchoCommand::newSyntax();
    MStatus status;
    MArgDatabase db(s, MArgList({"-n", "2.5", "-t", "x"}), &status);
    ASSERT_EQ(status, MS::kSuccess);
    double n = 0;
    int i = 0;
    MString t;
    EXPECT_EQ(db.getFlagArgument("-number", 0, n), MS::kSuccess);
    EXPECT_EQ(n, 2.5);
    // No conversion between types: a double flag can't be read as an int, even though both are
    // numbers.
    EXPECT_EQ(db.getFlagArgument("-n", 0, i), MS::kInvalidParameter);  // declared double
    EXPECT_EQ(db.getFlagArgument("-n", 0, t), MS::kInvalidParameter);
    EXPECT_EQ(db.getFlagArgument("-q", 0, t), MS::kInvalidParameter);  // not set
    EXPECT_FALSE(db.isFlagSet("-quiet"));

    MArgDatabase unknown(s, MArgList({"-z"}), &status);
    EXPECT_EQ(status, MS::kInvalidParameter);
    // "-t" is known but declared with a string, and the list ends before one comes.
    MArgDatabase missing(s, MArgList({"-t"}), &status);
    EXPECT_EQ(status, MS::kInvalidParameter);
}

TEST_F(CommandTest, DriverRunsARegisteredCommandWithItsStatusAndResult) {
    MFnPlugin plugin(rara_host::pluginObject("/plugins"));
    ASSERT_EQ(plugin.registerCommand("echo", &EchoCommand::creator, &EchoCommand::newSyntax),
              MS::kSuccess);
    // A second registration under a taken name fails and leaves the first in place, as the runs
    // below show.
    EXPECT_EQ(plugin.registerCommand("echo", &EchoCommand::creator), MS::kFailure);

    rara_host::CommandRun run = rara_host::runCommand("echo", {"-t", "hi", "-number", "1"});
    EXPECT_EQ(run.status, MS::kSuccess);
    EXPECT_EQ(run.result.kind, rara_host::CommandAnswer::StringArray);
    EXPECT_EQ(run.result.texts, (std::vector<std::string>{"1.000000", "hi"}));

    run = rara_host::runCommand("echo", {"-n", "many"});
    // "many" isn't a double. The parser's status travels through doIt() to the caller, and no
    // result is set.
    EXPECT_EQ(run.status, MS::kInvalidParameter);
    EXPECT_EQ(run.result.kind, rara_host::CommandAnswer::None);

    EXPECT_EQ(plugin.deregisterCommand("echo"), MS::kSuccess);
    EXPECT_FALSE(rara_host::hasCommand("echo"));
    // Running a name that is no longer registered is reported as not found, a different status
    // from a command that ran and failed.
    EXPECT_EQ(rara_host::runCommand("echo", {}).status, MS::kNotFound);
}

}  // namespace
