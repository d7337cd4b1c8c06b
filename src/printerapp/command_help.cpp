// SPDX-License-Identifier: Apache-2.0
#include "printerapp/command_help.hpp"

#include <cstdio>

namespace vlprinterapp {

namespace {

// Holds the whole help text as one string literal, joined from adjacent pieces at compile time,
// and writes it out in one function without formatting, so nothing in it follows the settings in
// use. Names and defaults are typed by hand: _vlquill and lp repeat kConversionAccount and
// kFallbackConversionAccount, and 2048 megabytes equals the 2LL << 30 bytes ChildLimits starts
// with, so a change there needs one here. Descriptions start after 20 characters in the first two
// tables and after 41 in the later ones; the wakesocket entry is longer than that and has its
// description on the next line.
constexpr const char kUsage[] =
    "Usage: VLQuillPrinterApp SUB-COMMAND [OPTIONS] [FILENAME]\n"
    "       VLQuillPrinterApp [OPTIONS] [FILENAME]\n"
    "       VLQuillPrinterApp [OPTIONS] -\n"
    "       VLQuillPrinterApp --help | --version\n"
    "\n"
    "Sub-commands:\n"
    "  add               Add a printer (-d NAME -m vellora_540 -v DEVICE-URI).\n"
    "  cancel            Cancel one or more jobs.\n"
    "  default           Set the default printer.\n"
    "  delete            Delete a printer (-d NAME).\n"
    "  devices           List devices.\n"
    "  drivers           List drivers.\n"
    "  jobs              List jobs.\n"
    "  modify            Modify a printer.\n"
    "  options           List printer options, the printer's own (vendor) ones included.\n"
    "  pause             Pause printing for a printer.\n"
    "  printers          List printers.\n"
    "  resume            Resume printing for a printer.\n"
    "  server            Run the server.\n"
    "  shutdown          Stop the running server.\n"
    "  status            Show server, printer and job status.\n"
    "  submit            Submit a file for printing.\n"
    "\n"
    "Options:\n"
    "  -a                Cancel all jobs (cancel).\n"
    "  -d PRINTER        Specify printer.\n"
    "  -j JOB-ID         Specify job ID (cancel).\n"
    "  -m DRIVER-NAME    Specify driver (add, modify): vellora_540.\n"
    "  -n COPIES         Specify number of copies (submit).\n"
    "  -o NAME=VALUE     Specify option (add, modify, server, submit).\n"
    "  -u URI            Specify ipp: or ipps: printer or server.\n"
    "  -v DEVICE-URI     Specify device (add, modify).\n"
    "\n"
    "Device URIs:\n"
    "  socket://HOST[:PORT]                   AppSocket (port 9100 unless given).\n"
    "  wakesocket://HOST[:PORT][/?mac=ADDRESS[&to=IPV4]]\n"
    "                                         AppSocket after a Wake-on-LAN packet.\n"
    "  file:///PATH                           A file, or one file a job in a folder.\n"
    "\n"
    "Server options (server -o NAME=VALUE):\n"
    "  server-port=PORT                       TCP port (default: one PAPPL chooses).\n"
    "  listen-hostname=NAME                   Where to listen (default localhost only).\n"
    "  log-file=FILE, log-level=LEVEL         Log (default in the state folder) and level:\n"
    "                                         fatal, error, warn (default), info, debug.\n"
    "  server-options=LIST                    PAPPL's: dnssd-host, no-multi-queue, raw-socket,\n"
    "                                         no-web-interface, web-network, web-remote,\n"
    "                                         no-tls, none (web-log, web-security are on).\n"
    "  spool-directory=DIR, server-hostname=NAME, admin-group=GROUP, auth-service=PAM-SERVICE\n"
    "  conversion-time-limit=SECONDS          One job's conversion (default 120).\n"
    "  conversion-memory-limit=MEGABYTES      Ghostscript's memory (default 2048).\n"
    "  conversion-user=ACCOUNT                Account a root server converts as\n"
    "                                         (default _vlquill, else lp).\n"
    "  max-document-size=BYTES[k|M|G]         One document (default 512M).\n"
    "  max-spool-size=BYTES[k|M|G]            The whole spool (default 2G).\n"
    "  max-jobs-per-user=COUNT                Active jobs of one user (default 100).\n"
    "  max-active-jobs=COUNT                  Active jobs of all users (default 500).\n"
    "\n"
    "Environment: VLQUILL_PRINTERAPP_STATE_DIR (the state folder), VLQUILL_PRINTERAPP_PPD,\n"
    "VLQUILL_PRINTERAPP_FILTER. See VLQuillPrinterApp(1).\n";

}  // namespace

// The signature is the one PAPPL calls, so the parameter stays although the text needs nothing
// from it; leaving it unnamed avoids a warning about an unused parameter. As the pointer is not
// read, null will do. The function has to stay outside the unnamed namespace, since other sources
// reach it through the header.
void printUsage(void* /*data*/) {
    // fputs takes the text as it is, so a percent sign added to it later prints as one, where
    // printf would read a conversion. It adds no line end: the last piece of the literal has to
    // keep its own.
    std::fputs(kUsage, stdout);
}

}  // namespace vlprinterapp
