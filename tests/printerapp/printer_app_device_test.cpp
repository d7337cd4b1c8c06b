// SPDX-License-Identifier: Apache-2.0
// The printer's device in the Printer Application: its status from a real snmpd on 127.0.0.1
// (IPP printer-state-reasons and supplies, and the status page in Chromium), and the settings
// form of the web interface (community name, SNMP port, hardware address), kept across a
// restart and used by the job's wake-up.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "appsocket_listener.hpp"
#include "chromium.hpp"
#include "netns.hpp"
#include "platform/cf/unique_fd.hpp"
#include "printer_app_server.hpp"
#include "render_support.hpp"
#include "snmp_agents.hpp"
#include "wake_capture.hpp"

namespace {

using vltest::PrinterAppServer;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The printer's SNMP settings as the form sends them.
vltest::WebReply setDevice(const PrinterAppServer& server, const std::string& community, const std::string& port,
                           const std::string& hardwareAddress = "", bool withToken = true) {
    // Each call posts all three fields, so a caller that leaves out the hardware address sends an
    // empty one along with the community name and port.
    return server.web("/vl540/device",
                      {{"hardware-address", hardwareAddress}, {"snmp-community", community}, {"snmp-port", port}},
                      withToken);
}

int agentPort(const std::string& address) {
    return std::stoi(address.substr(address.rfind(':') + 1));
}

TEST(PrinterAppDevice, SnmpStatusReachesIppAndTheStatusPage) {
    if (!vltest::SnmpdAgent::available()) VLQUILL_SKIP_OR_FAIL("snmpd is not installed");
    vltest::SnmpdAgent agent;
    // start returns an empty string on success and the reason otherwise. The name passed here is
    // the community name the form has to send before the agent replies.
    const std::string started =
        agent.start(vltest::readFile(vltest::sourceDir() + "/tests/fixtures/snmp/printer-agent.conf"), "vlquill-test");
    ASSERT_EQ(started, "");
    vltest::AppSocketListener printer;
    ASSERT_GT(printer.port(), 0);
    PrinterAppServer server(printer.uri());
    ASSERT_EQ(server.failure(), "");
    const std::string port = std::to_string(agentPort(agent.address()));

    // The agent ignores the default community name: no answer, and no reason from it.
    ASSERT_TRUE(contains(setDevice(server, "public", port).body, "Changes saved."));
    const vltest::WebReply unanswered = server.web("/vl540/snmp");
    EXPECT_TRUE(contains(unanswered.body, "gave no answer")) << unanswered.body;

    // Same agent and port as before; only the community name changes, so whatever appears from
    // here on comes from the agent's answers.
    ASSERT_TRUE(contains(setDevice(server, "vlquill-test", port).body, "Changes saved."));
    std::string attributes;
    // The agent's values reach the IPP attributes some time after the form is saved, so this asks
    // again every 200 ms for up to 30 seconds. The last answer stays in attributes, and the checks
    // below read reasons and supply names from that one reply.
    EXPECT_TRUE(vltest::waitFor(
        [&] {
            attributes = server.printerAttributes({"printer-state-reasons", "printer-supply-description"});
            return contains(attributes, "Drum Unit");
        },
        std::chrono::seconds(30), std::chrono::milliseconds(200)))
        << attributes;
    for (const char* reason : {"media-empty", "toner-low", "cover-open"})
        EXPECT_TRUE(contains(attributes, reason)) << reason << " missing from\n" << attributes;
    // A reason the agent does not report must be absent, or a printer that listed every reason
    // would pass the loop above.
    EXPECT_FALSE(contains(attributes, "media-jam")) << attributes;
    EXPECT_TRUE(contains(attributes, "printer-supply-description=Black Toner Cartridge,Waste Toner Box,Drum Unit"))
        << attributes;
    // The levels checked here are the ones the status page must show as percentages: level=15 of
    // maxcapacity=100 is 15%, and the drum's 25 of 100 is 25%.
    const std::string supply = server.printerAttributes({"printer-supply"});
    EXPECT_TRUE(contains(supply, "type=tonerCartridge;maxcapacity=100;level=15;colorantname=black;")) << supply;
    EXPECT_TRUE(contains(supply, "type=opc;maxcapacity=100;level=25;")) << supply;

    // The browser part comes last, so the IPP checks have already run on a machine without
    // Chromium.
    if (::access(vltest::kChromium, X_OK) != 0) VLQUILL_SKIP_OR_FAIL("chromium is not installed");
    const std::string url = "http://localhost:" + std::to_string(server.port()) + "/vl540/snmp";
    const vltest::ProcessResult dom = vltest::browserDom(url);
    ASSERT_EQ(dom.exitStatus, 0) << dom.err;
    for (const char* shown : {"127.0.0.1:", "Warning", "Idle", "No paper, Low toner, Door open",
                              "Black Toner Cartridge", "15%", "Waste Toner Box", "80%", "Drum Unit", "25%"})
        EXPECT_TRUE(contains(dom.out, shown)) << "the status page does not show " << shown;
    EXPECT_GT(vltest::readFile(vltest::browserScreenshot(url, "printer-status-snmp")).size(), 1000u);
    EXPECT_TRUE(server.running());
}

TEST(PrinterAppDevice, AnAgentThatNeverAnswersNeverHoldsUpIpp) {
    vltest::SilentAgent agent;
    ASSERT_TRUE(agent.ok());
    vltest::AppSocketListener printer;
    PrinterAppServer server(printer.uri());
    ASSERT_EQ(server.failure(), "");
    ASSERT_TRUE(
        contains(setDevice(server, "public", std::to_string(agentPort(agent.address()))).body, "Changes saved."));
    // Saving the form may already have caused queries. Dropping them means the waits below are met
    // by requests that arrive later.
    agent.drainRequests();
    // Each query waits a second before it tries again: a Get-Printer-Attributes that waited for
    // the agent would take that long at least.
    for (int round = 0; round < 3; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const std::string reasons = server.printerAttributes({"printer-state-reasons"});
        // The time is taken before any check, so it covers the IPP request alone.
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(contains(reasons, "printer-state-reasons=none")) << reasons;
        EXPECT_LT(took, std::chrono::milliseconds(900)) << "round " << round;
        // Shows that the fast reply was not fast merely because no query was sent.
        EXPECT_TRUE(agent.waitForRequest(std::chrono::seconds(5))) << "the agent was asked";
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // PAPPL asks at most once a second
    }
}

TEST(PrinterAppDevice, HardwareAddressFromTheFormWakesThePrinterAfterARestart) {
    // The lambda returns its problems as text, and every return has to be a std::string for its
    // return type to be deduced, hence the explicit conversions of the literals.
    vltest::expectInNamespace(vltest::broadcastLink(), [] {
        vltest::WakeCapture capture;
        if (!capture.ready()) return std::string("cannot bind port 9");
        cf::UniqueFd listener;
        const int port = vltest::listenOnLoopback(listener);
        if (port == 0) return std::string("no loopback listener");
        PrinterAppServer server("wakesocket://127.0.0.1:" + std::to_string(port));
        if (!server.failure().empty()) return server.failure();

        // Failed checks are collected here rather than returned at once, so one run reports them
        // all; only a step the rest depends on returns early.
        std::string problems;
        // The first row has a well-formed address and no token, so only the missing token can get
        // it refused. The others carry the token and fail on the address: too short, all zeros, or
        // followed by extra text.
        const struct {
            std::string address;
            bool withToken;
            const char* answer;
        } refused[] = {
            {"00:1b:2c:3d:4e:5f", false, "Invalid form submission."},
            {"00:1b:2c", true, "The hardware address must be"},
            {"00:00:00:00:00:00", true, "The hardware address must be"},
            {"00:1b:2c:3d:4e:5f\"><script>", true, "The hardware address must be"},
        };
        for (const auto& c : refused) {
            const vltest::WebReply reply = setDevice(server, "public", "161", c.address, c.withToken);
            if (!contains(reply.body, c.answer)) problems += c.address + ": no \"" + c.answer + "\"\n";
        }
        if (contains(server.web("/vl540/device").body, "value=\"00:1b")) problems += "a refused address was kept\n";
        // Spaces around it, dashes and capitals are accepted; after the restart the page must show
        // the same address trimmed, in lower case and with colons.
        if (!contains(setDevice(server, "public", "161", " 00-1B-2C-3D-4E-5F ").body, "Changes saved."))
            problems += "the address was not saved\n";

        // A clean exit is required before the restart, so the address on the page afterwards has
        // to come from saved state.
        if (server.stop(SIGTERM) != 0 || !server.restart()) return "no restart: " + server.failure();
        const std::string page = server.web("/vl540/device").body;
        if (!contains(page, "value=\"00:1b:2c:3d:4e:5f\"")) problems += "after the restart the page shows\n" + page;

        vltest::TempDir dir;
        const std::string ps = dir.file("doc.ps");
        vltest::writeFile(ps, vltest::labelledDocument(1));
        const int job = server.printJob(ps, "application/postscript", "wake");
        if (job <= 0) return problems + "the job was not accepted";
        pollfd p{listener.get(), POLLIN, 0};
        // accept is called only once poll reports a waiting connection; after 60 seconds without
        // one the descriptor is -1 and the test returns with the server's log.
        const cf::UniqueFd connection(::poll(&p, 1, 60000) > 0 ? ::accept(listener.get(), nullptr, nullptr) : -1);
        if (!connection) return problems + "the printer was never connected to\n" + server.log();
        // What the capture holds once the printer is connected to was sent before the connection.
        const std::string before = vltest::describe(capture.next(std::chrono::milliseconds(0)));
        // The six bytes are the address typed into the form, and the destination is the broadcast
        // address.
        const std::string expected = vltest::describe(vltest::WakeCapture::Datagram{
            "255.255.255.255", vltest::magicPacket({0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F})});
        if (before != expected) problems += "before the connection: " + before + "\n";
        char buffer[65536];
        // Reads and discards the job until the sender closes or is silent for 30 seconds. Left
        // unread, the data could fill the socket buffers and keep the job from completing.
        for (pollfd data{connection.get(), POLLIN, 0};
             ::poll(&data, 1, 30000) > 0 && ::read(connection.get(), buffer, sizeof(buffer)) > 0;) {
        }
        if (server.waitForJob(job).state != IPP_JSTATE_COMPLETED) problems += "the job did not complete\n";
        return problems;
    });
}

}  // namespace
