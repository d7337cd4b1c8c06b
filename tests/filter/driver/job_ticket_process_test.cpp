// SPDX-License-Identifier: Apache-2.0
// The built filter with the model's PPD and customization file, run as CUPS runs it: the job
// ticket takes the job's title and user from the arguments, a secure-print PIN from the value a
// print dialog sends, refuses jobs that the printer would print at once instead of holding them,
// keeps option values inside their PJL lines, and reports sheets and diagnostics on the message
// stream.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;

const std::string kUel = "\x1b%-12345X";

// The ticket lines of the model PPD's defaults: one copy, collated, no offset, printed at once.
const std::string kCopy = "@PJL SET QTY = 1\n";
const std::string kDefaults = kCopy + "@PJL SET OFFSET = OFF\n@PJL SET HOLD = OFF\n";

// A three-page document as pstops hands it on.
const std::string kDocument =
    "%!PS-Adobe-3.0\n%%Pages: 3\n%%EndComments\n%%BeginProlog\n%%EndProlog\n%%BeginSetup\n%%EndSetup\n"
    "%%Page: 1 1\nshowpage\n%%Page: 2 2\nshowpage\n%%Page: 3 3\nshowpage\n%%EOF\n";

class JobTicketProcess : public ::testing::Test {
protected:
    void SetUp() override { installTables(); }

    std::string plist() const { return root_.file("Library/Printers/VELLORA/540/Plist/FilterCustomize.plist"); }
    void installTables() const {
        fs::create_directories(fs::path(plist()).parent_path());
        fs::copy_file(vltest::sourceDir() + "/model/540/FilterCustomize.plist", plist(),
                      fs::copy_options::overwrite_existing);
    }

    // Runs the filter on document with argv[2] user, argv[3] title, argv[4] copies_ and argv[5]
    // options, with ppd_.
    vltest::ProcessResult run(const std::string& options, const std::string& user = "alice",
                              const std::string& title = "Quarterly report",
                              const std::string& document = kDocument) const {
        vltest::writeFile(work_.file("job.ps"), document);
        vltest::ProcessOptions o;
        o.env["PPD"] = ppd_;
        o.env["VLQUILL_SYSTEM_ROOT"] = root_.path();
        o.env["TMPDIR"] = spool_.path();
        return vltest::runProcess({vltest::binaryDir() + "/src/filter/driver/psToVLQuillPS", "7", user, title, copies_,
                                   options, work_.file("job.ps")},
                                  o);
    }

    // The PJL header lines between the job line and the switch to PostScript.
    static std::string header(const std::string& data) {
        const std::string begin = kUel + "@PJL JOB\n";
        const size_t end = data.find("@PJL ENTER LANGUAGE = POSTSCRIPT\n");
        if (!data.starts_with(begin) || end == std::string::npos) return "(no PJL job) " + data.substr(0, 80);
        return data.substr(begin.size(), end - begin.size());
    }

    std::string ppd_ = vltest::sourceDir() + "/model/540/VELLORA-540.ppd";
    std::string copies_ = "1";
    vltest::TempDir root_;
    vltest::TempDir spool_;
    vltest::TempDir work_;
};

// Where the print dialog's job-name and job-owner keys are absent, the title and the user that
// CUPS passes (lp -t, the submitting user) are used; where they are given, they win.
TEST_F(JobTicketProcess, TitleAndUserComeFromTheArgumentsWhereTheDialogKeysAreAbsent) {
    struct Case {
        std::string options, user, title, header;
    };
    const Case cases[] = {
        {"JobNameType=LoginName", "alice", "Quarterly report",
         "@PJL SET USERNAME = \"alice\"\n@PJL SET JOBNAME = \"Quarterly report\"\n" + kDefaults},
        {"JobNameType=LoginName com.apple.print.JobInfo.PMJobName=Dialog "
         "com.apple.print.JobInfo.PMJobOwner=bob",
         "alice", "Quarterly report", "@PJL SET USERNAME = \"bob\"\n@PJL SET JOBNAME = \"Dialog\"\n" + kDefaults},
        {"JobNameType=LoginName com.vellora.printers.loginName=carol", "alice", "",
         "@PJL SET USERNAME = \"carol\"\n" + kDefaults},
        {"JobNameType=None", "alice", "Quarterly report", "@PJL SET JOBNAME = \"Quarterly report\"\n" + kDefaults},
        {"JobNameType=LoginName", "", "", kDefaults},
    };
    for (const Case& c : cases) {
        vltest::ProcessResult r = run(c.options, c.user, c.title);
        EXPECT_EQ(r.exitStatus, 0) << c.options;
        EXPECT_EQ(header(r.out), c.header) << c.options;
        EXPECT_EQ(vltest::problemLines(r.err), "") << c.options;
    }
}

// The PIN a print dialog sends for the PPD's custom option ("Custom." and the digits typed), or
// the digits alone, reaches the printer as the hold key; so do the e-mail notification and its
// address.
TEST_F(JobTicketProcess, ASecurePrintPinAndAnEMailAddressReachTheJobTicket) {
    const std::string held =
        kCopy + "@PJL SET OFFSET = OFF\n@PJL SET HOLD = ON\n@PJL SET HOLDTYPE = PRIVATE\n@PJL SET HOLDKEY = ";
    struct Case {
        std::string options, header;
    };
    const Case cases[] = {
        {"OutputMethod=SecurePrint VLSecurePIN=Custom.1234", held + "\"1234\"\n"},
        {"OutputMethod=SecurePrint VLSecurePIN=Custom.00012345", held + "\"00012345\"\n"},
        {"OutputMethod=SecurePrint VLSecurePIN=4321", held + "\"4321\"\n"},
        {"OutputMethod=secureprint VLSecurePIN=Custom.1234", held + "\"1234\"\n"},
        // An IPP job-password (as cupsd passes it) is the PIN and asks for secure print.
        {"job-password=2468", held + "\"2468\"\n"},
        {"OutputMethod=Normal job-password=13579 job-password-encryption=none", held + "\"13579\"\n"},
        {"SendEMail=True VLEMailAddress=Custom.alice@example.com",
         kDefaults + "@PJL SET NOTIFYEMAIL = \"alice@example.com\"\n"},
        {"SendEMail=True VLEMailAddress=None", kDefaults},
        {"SendEMail=False VLEMailAddress=Custom.alice@example.com", kDefaults},
    };
    for (const Case& c : cases) {
        vltest::ProcessResult r = run(c.options, "", "");
        EXPECT_EQ(r.exitStatus, 0) << c.options;
        EXPECT_EQ(header(r.out), c.header) << c.options;
        EXPECT_EQ(vltest::problemLines(r.err), "") << c.options;
    }
}

// A job the printer is asked to hold prints at once when nothing tells the printer to hold it:
// a secure-print job without a valid PIN, and any held job while the customization tables
// cannot be loaded. Such a job is refused with one ERROR: line and nothing reaches the printer.
TEST_F(JobTicketProcess, JobsThatWouldPrintInsteadOfBeingHeldAreRefused) {
    const std::string noPin =
        "ERROR: secure print needs a PIN of 4 to 8 digits (no VLSecurePIN given, for example -o "
        "VLSecurePIN=Custom.1234); the job is not printed.\n";
    const std::string badPin =
        "ERROR: secure print needs a PIN of 4 to 8 digits (the VLSecurePIN given is not one, for example -o "
        "VLSecurePIN=Custom.1234); the job is not printed.\n";
    const std::string badPassword =
        "ERROR: secure print needs a PIN of 4 to 8 digits (the job-password given is not one, for example -o "
        "VLSecurePIN=Custom.1234); the job is not printed.\n";
    const std::string hashedPassword =
        "ERROR: secure print needs a PIN of 4 to 8 digits (the job-password given is hashed, for example -o "
        "VLSecurePIN=Custom.1234); the job is not printed.\n";
    auto noTables = [&](const char* method) {
        return "ERROR: OutputMethod=" + std::string(method) +
               " asks the printer to hold the job, but the customization file " + plist() +
               " could not be loaded: the job would print at once; it is not printed.\n";
    };
    struct Case {
        std::string options;
        bool tables;
        std::string error;
    };
    const Case cases[] = {
        {"OutputMethod=SecurePrint", true, noPin},
        {"OutputMethod=SECUREPRINT", true, noPin},
        {"OutputMethod=SecurePrint VLSecurePIN=None", true, noPin},
        {"job-password=12", true, badPassword},
        {"job-password=abcd", true, badPassword},
        {"job-password=<0102030405>", true, badPassword},
        {"job-password=1234 job-password-encryption=sha2-256", true, hashedPassword},
        {"OutputMethod=SecurePrint VLSecurePIN=Custom.123", true, badPin},
        {"OutputMethod=SecurePrint VLSecurePIN=Custom.123456789", true, badPin},
        {"OutputMethod=SecurePrint VLSecurePIN=Custom.12a4", true, badPin},
        {"OutputMethod=SecurePrint VLSecurePIN=Custom.", true, badPin},
        {"OutputMethod=SecurePrint VLSecurePIN=Custom.1234", false, noTables("SecurePrint")},
        {"OutputMethod=Proof", false, noTables("Proof")},
        {"OutputMethod=hold", false, noTables("Hold")},
    };
    for (const Case& c : cases) {
        if (c.tables)
            installTables();
        else
            fs::remove(plist());
        // Spooled jobs are refused before their spool file is made, too.
        for (const std::string spool : {"", " Combination=2x2"}) {
            vltest::ProcessResult r = run(c.options + spool);
            EXPECT_EQ(r.exitStatus, 1) << c.options << spool;
            EXPECT_EQ(r.out, "") << c.options << spool;
            EXPECT_EQ(vltest::logLines(r.err, "ERROR: "), c.error) << c.options << spool;
            EXPECT_EQ(vltest::logLines(r.err, "PAGE: "), "") << c.options << spool;
            EXPECT_TRUE(fs::is_empty(spool_.path())) << c.options << spool;
        }
    }
    // Without tables a job that is not held still prints, without its ticket.
    vltest::ProcessResult normal = run("OutputMethod=Normal");
    EXPECT_EQ(normal.exitStatus, 0);
    EXPECT_FALSE(normal.out.starts_with(kUel));
    EXPECT_NE(normal.out.find("%%Page: 3 3\n"), std::string::npos);
}

// No option value can end its quoted PJL string or its line, or start a command of its own:
// double quotes become apostrophes and control characters spaces.
TEST_F(JobTicketProcess, OptionValuesStayInsideTheirPjlLines) {
    vltest::ProcessResult quoted = run("JobNameType=LoginName com.vellora.printers.loginName='a\"b'", "", "");
    EXPECT_EQ(header(quoted.out), "@PJL SET USERNAME = \"a'b\"\n" + kDefaults);

    // A title that tries to close its string, add a PJL command and leave the PJL job.
    vltest::ProcessResult title = run("", "", "x\"\n@PJL SET HOLD=STORE\n" + kUel);
    EXPECT_EQ(title.exitStatus, 0);
    EXPECT_EQ(header(title.out), "@PJL SET JOBNAME = \"x' @PJL SET HOLD=STORE  %-12345X\"\n" + kDefaults);
    EXPECT_EQ(title.out.find("\n@PJL SET HOLD=STORE"), std::string::npos);
}

// One PAGE: line for every sheet the printer prints, with the copies it makes of it from the
// PJL copy count: streamed, and spooled and re-imposed; pages of an embedded document are
// not sheets of their own.
TEST_F(JobTicketProcess, EverySheetIsReportedWithThePrintersCopies) {
    const std::string embedded =
        "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n%%BeginDocument: logo.eps\n%!PS-Adobe-3.0 EPSF-3.0\n"
        "%%Page: 1 1\n%%EndDocument\nshowpage\n%%EOF\n";
    struct Case {
        std::string options, document, pages;
    };
    const Case cases[] = {
        {"", kDocument, "PAGE: 1 1\nPAGE: 2 1\nPAGE: 3 1\n"},
        {"VLCollate=True com.apple.print.PrintSettings.PMCopies..n.=3", kDocument, "PAGE: 1 3\nPAGE: 2 3\nPAGE: 3 3\n"},
        {"VLCollate=False com.apple.print.PrintSettings.PMCopies..n.=2", kDocument,
         "PAGE: 1 2\nPAGE: 2 2\nPAGE: 3 2\n"},
        // A 2x2 poster prints every page on four sheets.
        {"Combination=2x2 VLCollate=True com.apple.print.PrintSettings.PMCopies..n.=2", kDocument,
         "PAGE: 1 2\nPAGE: 2 2\nPAGE: 3 2\nPAGE: 4 2\nPAGE: 5 2\nPAGE: 6 2\nPAGE: 7 2\nPAGE: 8 2\nPAGE: 9 2\nPAGE: 10 "
         "2\nPAGE: 11 2\nPAGE: 12 2\n"},
        {"", embedded, "PAGE: 1 1\n"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        vltest::ProcessResult r = run(c.options, "", "", c.document);
        EXPECT_EQ(r.exitStatus, 0) << c.options;
        EXPECT_EQ(vltest::logLines(r.err, "PAGE: "), c.pages) << c.options;
        EXPECT_EQ(vltest::problemLines(r.err), "") << c.options;
    }
}

// No document text hides sheets from the accounting: a section marker inside a PostScript string
// starts no binary section, so every later page is counted, streamed and re-imposed; a document
// without page comments that prints is one sheet side.
TEST_F(JobTicketProcess, PageAccountingCannotBeDodged) {
    std::string quota = "%!PS-Adobe-3.0\n%%Pages: 10\n%%EndComments\n";
    for (int page = 1; page <= 10; ++page) {
        quota += "%%Page: " + std::to_string(page) + " " + std::to_string(page) + "\n";
        if (page == 1) quota += "(quota note: %%BeginBinary) pop\n";
        quota += "showpage\n";
    }
    quota += "%%EOF\n";
    const std::string eps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n0 0 moveto 100 100 lineto stroke\n";
    auto pages = [](int count) {
        std::string lines;
        for (int sheet = 1; sheet <= count; ++sheet) lines += "PAGE: " + std::to_string(sheet) + " 1\n";
        return lines;
    };
    struct Case {
        const char* options;
        const std::string& document;
        int sheets;
    };
    const Case cases[] = {
        {"", quota, 10},
        {"FrontCoverPage=True FrontCoverOption=BlankPrinter", quota, 11},
        {"Combination=1x2", quota, 20},
        {"", eps, 1},
        {"Combination=2x2", eps, 1},
    };
    for (const Case& c : cases) {
        vltest::ProcessResult r = run(c.options, "", "", c.document);
        EXPECT_EQ(r.exitStatus, 0) << c.options;
        EXPECT_EQ(vltest::logLines(r.err, "PAGE: "), pages(c.sheets)) << c.options << c.document.substr(0, 20);
        EXPECT_EQ(vltest::problemLines(r.err), "") << c.options;
    }
}

// A document as pstops writes it for a job of this many copies: above one, it asks the
// interpreter for them in a feature block of its own.
std::string pstopsDocument(int copies) {
    std::string setup;
    if (copies > 1) {
        const std::string n = std::to_string(copies);
        setup = "%RBIBeginNonPPDFeature: *NumCopies " + n + "\n" + n +
                "/languagelevel where{pop languagelevel 2 ge}{false}ifelse\n"
                "{1 dict begin/NumCopies exch def currentdict end setpagedevice}\n"
                "{userdict/#copies 3 -1 roll put}ifelse\n%RBIEndNonPPDFeature\n";
    }
    return "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n%%BeginProlog\n%%EndProlog\n%%BeginSetup\n" + setup +
           "%%EndSetup\n%%Page: 1 1\nshowpage\n%%Page: 2 2\nshowpage\n%%EOF\n";
}

// One copy count reaches the printer, once: lp -n (argv[4]) with the job's collation, else the
// print dialog's copy key. pstops's own request for the copies is dropped, so that the printer
// does not make them twice, and every sheet is reported with the copies the printer makes. A
// PPD that declares no collation writes no copy count: the PostScript then makes the copies.
TEST_F(JobTicketProcess, OneCopyCountReachesThePrinterOnce) {
    const std::string model = ppd_;
    const std::string noCollation = vltest::sourceDir() + "/tests/fixtures/filter/test.ppd";
    struct Case {
        std::string copies, options, ppd;
        int documentCopies;
        std::string line;  // the PJL copy line; empty for none
        int printed;       // the copies of every sheet
    };
    const Case cases[] = {
        {"3", "", model, 3, "@PJL SET QTY = 3\n", 3},
        {"3", "Collate=False", model, 3, "@PJL SET COPIES = 3\n", 3},
        {"3", "multiple-document-handling=separate-documents-uncollated-copies", model, 3, "@PJL SET COPIES = 3\n", 3},
        {"2", "com.apple.print.PrintSettings.PMCopies..n.=5", model, 2, "@PJL SET QTY = 2\n", 2},
        {"1", "VLCollate=False com.apple.print.PrintSettings.PMCopies..n.=4", model, 1, "@PJL SET COPIES = 4\n", 4},
        {"1", "", model, 1, "@PJL SET QTY = 1\n", 1},
        {"3", "", noCollation, 3, "", 3},
    };
    for (const Case& c : cases) {
        copies_ = c.copies;
        ppd_ = c.ppd;
        const std::string what = "-n " + c.copies + " " + c.options + " " + c.ppd;
        vltest::ProcessResult r = run(c.options, "", "", pstopsDocument(c.documentCopies));
        EXPECT_EQ(r.exitStatus, 0) << what;
        const std::string ticket = header(r.out);
        const bool qty = ticket.find("@PJL SET QTY") != std::string::npos;
        const bool uncollated = ticket.find("@PJL SET COPIES") != std::string::npos;
        if (c.line.empty()) {
            EXPECT_FALSE(qty || uncollated) << what << ticket;
        } else {
            EXPECT_NE(ticket.find(c.line), std::string::npos) << what << ticket;
            EXPECT_FALSE(qty && uncollated) << what << ticket;
        }
        EXPECT_EQ(r.out.find("NumCopies") != std::string::npos, c.line.empty() && c.documentCopies > 1) << what;
        const std::string n = std::to_string(c.printed);
        EXPECT_EQ(vltest::logLines(r.err, "PAGE: "), "PAGE: 1 " + n + "\nPAGE: 2 " + n + "\n") << what;
        EXPECT_EQ(vltest::problemLines(r.err), "") << what;
    }
}

// The print dialog's copy count goes into the PJL header as it is written: only a whole number
// from 1 to the printer's largest (the PPD's *cupsMaxCopies, else 9999) is taken, as its
// number, and every sheet is reported with it; anything else refuses the job, nothing printed.
// A PPD default that names none of its option's choices is the option's first choice, so the
// copy count still reaches the printer.
TEST_F(JobTicketProcess, TheCopyCountIsAWholeNumberWithinThePrintersRange) {
    const std::string model = ppd_;
    const std::string fifty = work_.file("fifty.ppd");
    vltest::writeFile(fifty, std::regex_replace(vltest::readFile(model), std::regex("\\*OpenUI \\*Collate"),
                                                "*cupsMaxCopies: 50\n*OpenUI *Collate"));
    const std::string noChoice = work_.file("no-choice.ppd");
    vltest::writeFile(
        noChoice, std::regex_replace(std::regex_replace(vltest::readFile(model), std::regex("\\*DefaultCollate: True"),
                                                        "*DefaultCollate: Maybe"),
                                     std::regex("\\*DefaultOutputMethod: Normal"), "*DefaultOutputMethod: Bogus"));
    struct Case {
        std::string copies, given, ppd;
        int printed;  // 0: refused
    };
    const Case cases[] = {
        {"1", "9999", model, 9999},
        {"1", "0042", model, 42},
        {"1", "50", fifty, 50},
        {"2", "", noChoice, 2},
        {"1", "51", fifty, 0},
        {"1", "10000", model, 0},
        {"1", "99999999", model, 0},
        {"1", "1e3", model, 0},
        {"1", "-7", model, 0},
        {"1", "0x10", model, 0},
        {"1", "0", model, 0},
        {"1", "5abc", model, 0},
        {"1", "'2 @PJL SET HOLD = OFF'", model, 0},
    };
    for (const Case& c : cases) {
        copies_ = c.copies;
        ppd_ = c.ppd;
        const std::string what = "-n " + c.copies + " PMCopies=" + c.given + " " + c.ppd;
        const std::string options = c.given.empty() ? "" : "com.apple.print.PrintSettings.PMCopies..n.=" + c.given;
        vltest::ProcessResult r = run(options, "", "", pstopsDocument(1));
        if (c.printed == 0) {
            EXPECT_EQ(r.exitStatus, 1) << what;
            EXPECT_NE(vltest::logLines(r.err, "ERROR: ").find("is not a whole number from 1 to "), std::string::npos)
                << what << r.err;
            EXPECT_EQ(r.out, "") << what;
            EXPECT_EQ(vltest::logLines(r.err, "PAGE: "), "") << what;
            continue;
        }
        const std::string n = std::to_string(c.printed);
        EXPECT_EQ(r.exitStatus, 0) << what << r.err;
        EXPECT_NE(header(r.out).find("@PJL SET QTY = " + n + "\n"), std::string::npos) << what << header(r.out);
        EXPECT_EQ(vltest::logLines(r.err, "PAGE: "), "PAGE: 1 " + n + "\nPAGE: 2 " + n + "\n") << what;
    }
}

// The diagnostic messages reach the job's message stream as DEBUG: lines (kept by CUPS at
// LogLevel debug only), one per line of the message, never on standard output.
TEST_F(JobTicketProcess, DiagnosticsAreDebugLines) {
    vltest::ProcessResult r = run("");
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(vltest::logLines(r.err, "DEBUG: "), "DEBUG: [Filter] - Detect 1st line with Jaguar\n");
    EXPECT_EQ(r.out.find("DEBUG"), std::string::npos);

    vltest::ProcessResult usage = vltest::runProcess({vltest::binaryDir() + "/src/filter/driver/psToVLQuillPS", "1"});
    EXPECT_EQ(usage.exitStatus, 1);
    EXPECT_EQ(usage.err,
              "DEBUG: [Filter] - ERROR: psToVLQuillPS job-id user title copies options [file]\n"
              "ERROR: [Filter] - ERROR: psToVLQuillPS job-id user title copies options [file]\n");
}

}  // namespace
