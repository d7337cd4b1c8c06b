// SPDX-License-Identifier: Apache-2.0
// The mends of PAPPL 1.3.1's faults, all of them, and what the rest of the Printer Application
// calls of them. Each says what it mends and whether a later PAPPL release mends it (PAPPL's
// history up to v1.4.11; Debian 12 ships 1.3.1 only, so each is ours to keep until then):
//
// Functions of the program that take the place of a library's (interposed.cpp):
// - httpRead2: a document cut short (the client hangs up or stops sending before its
//   Content-Length, or a chunked body without its last chunk) is printed as far as it came;
//   a client that stops sending and keeps its connection holds its job incoming for ever (the
//   server's connections have no time limit). The first still so in v1.4.11 (job-ipp.c
//   copies until 0); the second not checked.
// - httpWrite2: the Security page's group selects lack the '=' of their name attribute, so the
//   form changes no group; the pieces of PAPPL's pages that hold one have it put in. Later
//   releases not checked.
// - pthread_create: a job is started twice, its thread made while the job stays pending.
//   Still so in v1.4.11 (_papplPrinterCheckJobsNoLock).
// - pthread_create: the printer's busy check is made outside its lock, so two jobs of one
//   printer print side by side. Mended in v1.4.5.
// - pthread_create: the newest pending job prints first (active jobs sorted by falling job
//   number). Still so in v1.4.11.
// - ippCopyAttribute: copies share their collections, so answers written at once cut each
//   other short. Deep copies for libcups below 2.5 from v1.4.9.
// - ippAddIntegers: every printer offers print-quality draft, normal and high (a fixed list in
//   printer.c), though the model has one quality; it offers normal alone. A job asking for
//   another is refused (ippNewResponse below, quality_checks.hpp), and so is such a
//   print-quality-default (papplPrinterSetDriverDefaults). Later releases not checked.
// - ippAddIntegers, ippAddStrings (as libpappl calls them): PAPPL makes
//   finishings-supported and finishing-template-supported from its punch, staple and trim bits
//   only, so no printer can list booklet-maker or a template of its own, and
//   job-creation-attributes-supported from a fixed table, which leaves out finishings,
//   finishings-col, number-up and the covers that its jobs take all the same. The values the
//   program gives (addToPrinterLists) are added where libpappl makes those attributes. (PAPPL
//   also spells the template database finishing-col-database, so CUPS's PPD generator sees none;
//   the driver lists finishings-col-database itself.) Later releases not checked.
// - ippNewResponse: a request whose media-col, media-col-default or media-col-ready is
//   malformed is read all the same (a media-size keyword ends the server) and media-col-ready
//   is written past its array; such a request is refused first (request_checks.hpp). Not
//   mended in 1.3.x; later releases not checked.
// - _papplJobValidateDocumentAttributes, _papplJobCopyDocumentData (libpappl's own, reached
//   through its procedure linkage table): no bound on job counts, document size or spool use;
//   the bounds of job_bounds.hpp are applied there. None in 1.3.x; later releases not checked.
// - cupsRasterReadHeader2: a raster header of billions of lines keeps PAPPL reading long after
//   the client left; it reads as the end of the stream. Not mended in 1.3.x; later releases
//   not checked.
// - papplDeviceAddScheme2: DNS-SD discovery without a running Avahi aborts the server (an
//   assertion in libavahi-client); the dnssd scheme is guarded (device_discovery.hpp). Not
//   mended in 1.3.x; later releases not checked.
// - papplDeviceAddScheme2: the file device makes (or empties) its file when PAPPL opens the
//   device, before the job's print callback runs, so a job whose document does not convert left
//   an empty file; the file scheme makes it with the first byte written (file_device.cpp).
//   Still so in v1.4.11 (device-file.c).
// - papplLogJob: a loop of PAPPL's that logs (the PNG filter's "PNG: Read Error") fills the
//   log; a line repeated in a row is bounded (log_repeats.hpp). Not mended in 1.3.x; later
//   releases not checked.
// - _papplClientFlushDocumentData, _papplJobCopyDocumentData (libpappl's own): an upload that
//   is aborted (the client hung up, a read failed) takes the printer's lock, then the system's,
//   while a state save takes the system's, then each printer's: the two meet and the server
//   stops for good. The abort, from its first step, and the save take one lock of their own
//   first (stateSaveOrder). Not mended in 1.3.x; later releases not checked.
// - _papplLogAttributes (libpappl's own): at log level debug every request attribute is logged
//   before the program sees the request, secure print PINs too; they are logged by name only.
//   Not mended in 1.3.x; later releases not checked.
// - _papplMainloopAddOptions (libpappl's own): the submit subcommand sends only the options
//   job-creation-attributes-supported lists, so a PIN given with -o was dropped and the job
//   printed without its hold; the PIN options are sent. Later releases not checked.
// - papplJobGetName, papplJobGetUsername, _papplJobCopyAttributesNoLock (libpappl's own): the
//   web interface's job lists and IPP job answers show every user's job names to anyone; they
//   are private but to the job's owner and administrators (access_policy.hpp). Later releases
//   not checked.
// - papplClientIsValidForm (libpappl's own): a printer's home page runs its actions (pause,
//   resume, test page) for any visitor; its forms are taken from administrators only. Later
//   releases not checked.
// - papplSystemHashPassword (libpappl's own): the Security page's access password cannot be
//   changed (the whole stored hash is taken for its nonce); the nonce before '~' is used.
//   Later releases not checked.
// - papplPrinterSetDriverDefaults (admin_mends.cpp): the Printing Defaults page and
//   Set-Printer-Attributes save defaults unchecked, and every job that leaves them to the printer
//   is then aborted; they are checked as a job's settings are (default_checks.hpp) and refused
//   with the reason (on the page through papplClientGetLocString, in the IPP answer through
//   papplClientRespondIPP). Later releases not checked.
// - _papplPrinterCopyAttributesNoLock (libpappl's own, admin_mends.cpp): a printer added while
//   the server runs has printer-id 0 among its attributes until the next start, so the delete
//   and modify subcommands fail for it. Later releases not checked.
// - _papplMainloopShowOptions (libpappl's own, admin_mends.cpp): the options subcommand lists no
//   vendor attribute; they follow PAPPL's list. Later releases not checked.
// - papplSystemSetLogLevel (admin_mends.cpp): the level the Logs page sets is kept in memory
//   only, lost at the next start; it is kept in the state folder (log_level.cpp). Later
//   releases not checked.
// - papplClientHTMLPuts, papplClientGetForm (admin_mends.cpp): the Printing Defaults page's tray
//   select has no automatic tray, so saving the page makes Tray 1 the default; "Automatic" is
//   offered first and kept. Later releases not checked.
// - papplLogJob: PAPPL's log puts a backslash before every quote of a string it logs; a job's
//   quotes are made typographic ones (log_text.hpp). Later releases not checked.
//
// Mends the server applies itself (system_mends.cpp, state_recovery.cpp, media_page.cpp,
// log_file.cpp):
// - The printer's Media page leaves out the manual tray (printer-webif.c skips the source
//   "manual"), so what is loaded there cannot be set, and marks two sizes of every tray as
//   selected (the first size and the tray's own: its index starts at the first). It also takes
//   any size or type a form names. The program's own page takes its place, added when the printer
//   is made, before PAPPL adds its own (PAPPL keeps the first resource of a path). Later releases
//   not checked.
// - /logfile.txt, the Logs page's download, answers 206 Partial Content for a whole file (no
//   Range asked) without a Content-Range, and ranges with an end one byte short; it is served
//   here (serveLogFile). Later releases not checked.
// - A strings resource that stays listed makes every Get-Printer-Attributes append
//   printer-strings-languages-supported again. Mended in v1.4.6 (the list goes into each
//   answer).
// - Jobs queued when the server last ended stay pending until another job comes. Still so in
//   v1.4.11 (loading the state starts no job).
// - The state file is written in place, so a crash while saving leaves it empty or half
//   written. Still so in v1.4.11.
// - The state is saved only when the main loop wakes, up to 30 s after a change (a new job,
//   one that ended): a crash in between forgets them. Still so in v1.4.11.
// - A job without a document format (a Create-Job canceled before its document) is saved
//   without one; loading it stops reading the printer there ("Bad Job definition"), drops the
//   rest of its jobs and reads "</Printer>" as an unknown directive. Still so in v1.4.11.
// - A job that was printing when the server died is loaded as processing (shown printing for
//   ever, its document kept) or as pending (printed again). Still so in v1.4.11.
// - The next job number is saved only with the state, so jobs made after the last save are
//   numbered again after a crash, and their documents stay in the spool. Still so in v1.4.11.
// - Shutdown-All-Printers ends the main loop into a teardown that frees what client and job
//   threads still use (a crash on the way out); it is answered here and the server stops as on
//   SIGTERM. Later releases rework the shutdown (v1.4.x); not checked against this.
// - A subcommand that finds no server starts a private one that never ends. Still so in
//   v1.4.11 (_papplMainloopConnect).
//
// Whether the mends are in place is checked before anything runs (binding_check.cpp): the PAPPL
// release must be the one they were made for, and every interposed function must reach the
// library's own definition while libpappl's calls reach the program's.
#pragma once

#include <pappl/pappl.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vlprinterapp {

// The PAPPL release these mends are made for; the build refuses any other.
#ifndef VLQUILL_PAPPL_VERSION
#define VLQUILL_PAPPL_VERSION "1.3.1"
#endif

// Empty when the PAPPL release loaded is VLQUILL_PAPPL_VERSION and every interposed function is
// bound as it must be; otherwise what is wrong, for a message that refuses to start.
std::string papplMendsProblem();

// Notes the system made for the server, for the mends of job threads, and whether libpappl's
// threads made with default attributes are all jobs' (so unless raw socket listeners are on,
// whose threads take a printer). The system this process runs, once noted (nullptr before).
void noteMendedSystem(pappl_system_t* system, bool defaultThreadsAreJobs);
pappl_system_t* runningSystem();
bool papplThreadsWithDefaultsAreJobs();

// The callbacks of a device scheme as PAPPL registers it: for "file", ones that make the file
// with the first byte written and close only what was opened (file_device.cpp); other schemes'
// unchanged. fileCreationDeferred says whether the file scheme got them.
void deferFileCreation(const char* scheme, pappl_devopen_cb_t& open, pappl_devclose_cb_t& close,
                       pappl_devwrite_cb_t& write);
bool fileCreationDeferred();

// Adds a strings resource to PAPPL's localization and removes it from the resources at once,
// so that its language is not listed again on every Get-Printer-Attributes.
void addStringsUnlisted(pappl_system_t* system, const char* path, const char* language, const char* strings);

// Adds the printer's Media page (call from the printer creation callback, so that it comes
// before PAPPL's own).
void addMediaPage(pappl_printer_t* printer);

// Values PAPPL leaves out of the printer attributes it makes itself, added where it makes them:
// enums of finishings-supported, keywords of finishing-template-supported and of
// job-creation-attributes-supported. Set before any printer is made, read only after.
struct PrinterListAdditions {
    std::vector<int> finishings;
    std::vector<std::string> templates;
    std::vector<std::string> jobCreationAttributes;
};
void addToPrinterLists(PrinterListAdditions additions);
const PrinterListAdditions& printerListAdditions();

// Serves the log file at path as /logfile.txt (the Logs page's download and its script) in
// PAPPL's place; call before the server runs. Nothing for "-" or "syslog".
void serveLogFile(pappl_system_t* system, const std::string& path);

// Keeps the log level in the file at path from now on (each level set is written there, with
// the command line's level) and sets the level kept there by the last run, unless the command
// line's level (empty for none) is not the one it had then.
void keepLogLevel(pappl_system_t* system, const std::string& path, const std::string& commandLineLevel);
// Writes a log level just set to the file keepLogLevel named (nothing before).
void noteLogLevel(pappl_loglevel_t level);

// Starts the jobs still queued from the last run (call once the server runs).
void startQueuedJobs(pappl_system_t* system);

// Taken by a state save and by an aborted upload before any of PAPPL's locks, so that the two,
// which take the system's and a printer's lock in opposite orders, never meet.
std::mutex& stateSaveOrder();

// Saves the state to path whole: written aside and renamed over the old file. The records of
// jobs that ended before the save are dropped once it is written.
bool saveStateWhole(pappl_system_t* system, const std::string& path);

// Makes PAPPL's main loop, which saves the state only when it wakes (for a connection, or every
// 30 s), wake every second.
void saveChangesWithinASecond(pappl_system_t* system);

// The records that let the next start know which jobs printed and which job numbers were
// given (state_recovery.cpp), kept in folder; a process that does not call this keeps none.
void startJobRecords(const std::string& folder);
// Records a job's number before its client learns it (from the job creation event).
void noteJobNumber(pappl_printer_t* printer, pappl_job_t* job);
// Records that a job prints, for as long as it lives, and then how the job ended.
class PrintingJobRecord {
public:
    PrintingJobRecord(int printerId, int jobId);
    ~PrintingJobRecord();
    PrintingJobRecord(const PrintingJobRecord&) = delete;
    PrintingJobRecord& operator=(const PrintingJobRecord&) = delete;

private:
    int printerId_;
    int jobId_;
    std::string path_;
};
// The files of the records of jobs that have ended.
std::vector<std::string> endedJobRecords();

// What the state repair found: the jobs (printer, job) that were printing when the server died.
struct StateRecovery {
    std::vector<std::pair<int, int>> abortedJobs;
};
// Before PAPPL loads the state file: gives every job what PAPPL needs to load it, marks the jobs
// that were printing aborted by the system (and those that ended before the last save as they
// ended, and those still to print whose attributes are gone, which PAPPL would keep as
// neither active nor done), and numbers the next jobs past every number given; the records are then cleared.
StateRecovery repairStateFile(const std::string& stateFile, const std::string& spoolDir);
// Once the state is loaded: tells why the aborted jobs were, and removes the documents of jobs
// that will not print.
void recoverAfterLoad(pappl_system_t* system, const std::string& spoolDir, const StateRecovery& recovery);

// Answers a Shutdown-All-Printers request and stops the server the server's own way; does not
// return.
[[noreturn]] void shutDownOnRequest(pappl_client_t* client);

// Whether the command line is a subcommand that PAPPL would answer by starting a private server
// when it finds none (one that talks to the local server, not to a printer URI).
bool subcommandStartsAServer(int argc, char* argv[]);
// Whether a server answers at the local socket path.
bool serverAnswersAt(const std::string& socketPath);
// Marks this process's environment so that a server PAPPL starts from it for a subcommand
// knows; and whether this server is such a one (a private server nobody asked for).
void markSubcommandEnvironment();
bool startedForASubcommand(int argc, char* argv[]);

}  // namespace vlprinterapp
