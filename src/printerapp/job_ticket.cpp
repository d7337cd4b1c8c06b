// SPDX-License-Identifier: Apache-2.0
#include "printerapp/job_ticket.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

#include "printerapp/vendor_options.hpp"

namespace vlprinterapp {

namespace {

// One IPP keyword and the model's own word for it.
struct KeywordRow {
    std::string_view ipp;
    // In kNumberUpLayouts this is the pstops word instead. It must not be empty in any table,
    // because modelWord returns an empty string for "not found".
    std::string_view model;
};

constexpr std::array<KeywordRow, 7> kTrays = {{
    {"auto", "Auto"},
    {"tray-1", "Tray1"},
    {"tray-2", "Tray2"},
    {"tray-3", "Tray3"},
    {"tray-4", "Tray4"},
    {"tray-5", "Tray5"},
    {"manual", "Manual"},
}};

// The model's MediaType choices by their media-type keywords, as CUPS names them
// (ppd_keywords.hpp; the unit tests hold the table to the model's PPD).
constexpr std::array<KeywordRow, 7> kMediaTypes = {{
    {"stationery", "Plain"},
    {"stationery-recycled", "Recycled"},
    {"stationery-lightweight", "StationeryLightweight"},
    {"stationery-heavyweight", "StationeryHeavyweight"},
    {"labels", "Labels"},
    {"envelope", "Envelope"},
    {"transparency", "Transparency"},
}};

// presentation-direction-number-up and the number-up-layout of pstops.
constexpr std::array<KeywordRow, 8> kNumberUpLayouts = {{
    {"toright-tobottom", "lrtb"},
    {"toleft-tobottom", "rltb"},
    {"tobottom-toright", "tblr"},
    {"tobottom-toleft", "tbrl"},
    {"toright-totop", "lrbt"},
    {"toleft-totop", "rlbt"},
    {"totop-toright", "btlr"},
    {"totop-toleft", "btrl"},
}};

// 1 is accepted here, but addLayout writes no option for it.
constexpr std::array<int, 6> kNumberUp = {1, 2, 4, 6, 9, 16};
// The message in addJobTicket spells this limit out as text, so the two must change together.
constexpr int kMaxCopies = 9999;
// Counted in bytes. The e-mail message in addJobTicket repeats the number.
constexpr size_t kMaxEmail = 128;

// The match is exact, case included. An empty result means the keyword is unknown, and the callers
// turn that into an error.
template <size_t N>
std::string modelWord(const std::array<KeywordRow, N>& table, const std::string& ipp) {
    for (const KeywordRow& row : table)
        if (row.ipp == ipp) return std::string(row.model);
    return {};
}

// True for an empty text as well, so the caller has to check the length itself. The plain range
// comparison takes ASCII digits whatever the locale.
bool allDigits(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Collects the options of a ticket and the first thing wrong with it.
class CommandBuilder {
public:
    void add(std::string name, std::string value) { options_.emplace_back(std::move(name), std::move(value)); }
    void fail(std::string message) {
        // Later messages are dropped, so the order of the steps in buildFilterCommand decides
        // which error is reported when a ticket has several.
        if (error_.empty()) error_ = std::move(message);
    }
    // The model's tray for a media-source keyword; records an error for one it does not have.
    std::string tray(const std::string& source, const char* what) {
        std::string name = trayForSource(source);
        // The empty name is still returned and the caller adds it as a value; that does no harm,
        // because finish() drops all options once an error is recorded.
        if (name.empty()) fail(std::string(what) + " \"" + source + "\" is not a tray of this printer");
        return name;
    }
    // The PIN the filter alone gets, outside the options.
    void securePin(std::string pin) { pin_ = std::move(pin); }
    // Gives either an error or a command, not both: after a failure the options, layout and PIN
    // stay behind, so the steps may go on adding placeholder values once they have called fail().
    FilterCommand finish() {
        FilterCommand command;
        if (!error_.empty()) {
            command.error = error_;
            return command;
        }
        command.pstopsOptions = layout_;
        command.filterOptions = options_;
        command.securePin = pin_;
        return command;
    }
    // Kept apart from add() because these end up in pstopsOptions, while the others become
    // filterOptions.
    void layout(std::string name, std::string value) { layout_.emplace_back(std::move(name), std::move(value)); }

private:
    std::vector<Option> options_;
    std::vector<Option> layout_;
    std::string pin_;
    std::string error_;
};

// The page layout that pstops does: pages per sheet, their order and frames, page ranges and
// the landscape turn.
void addLayout(CommandBuilder& builder, const JobTicket& ticket) {
    if (std::find(kNumberUp.begin(), kNumberUp.end(), ticket.numberUp) == kNumberUp.end()) {
        builder.fail("number-up " + std::to_string(ticket.numberUp) + " is not supported (1, 2, 4, 6, 9 or 16)");
        return;
    }
    if (ticket.numberUp > 1) builder.layout("number-up", std::to_string(ticket.numberUp));
    // The direction is checked and passed on even when number-up is 1, so an unknown keyword fails
    // the job in that case too.
    if (!ticket.numberUpDirection.empty()) {
        const std::string layout = modelWord(kNumberUpLayouts, ticket.numberUpDirection);
        if (layout.empty())
            builder.fail("presentation-direction-number-up \"" + ticket.numberUpDirection + "\" is not supported");
        else
            builder.layout("number-up-layout", layout);
    }
    // 0 stands for an end that was not given. First 0 and last 5 give "1-5", first 3 and last 0
    // give the open range "3-", and first 5 with last 3 is an error.
    if (ticket.firstPage > 0 || ticket.lastPage > 0) {
        const int first = std::max(ticket.firstPage, 1);
        if (ticket.lastPage > 0 && ticket.lastPage < first)
            builder.fail("page-ranges " + std::to_string(first) + "-" + std::to_string(ticket.lastPage) +
                         " holds no page");
        else
            builder.layout("page-ranges",
                           std::to_string(first) + "-" + (ticket.lastPage > 0 ? std::to_string(ticket.lastPage) : ""));
    }
}

// The job-ticket options: copies, output method and secure print, e-mail, name and user.
void addJobTicket(CommandBuilder& builder, const JobTicket& ticket) {
    // Returning here skips the remaining checks of this function, but the other steps of
    // buildFilterCommand still run.
    if (ticket.copies < 1 || ticket.copies > kMaxCopies) {
        builder.fail("copies " + std::to_string(ticket.copies) + " is out of range (1 to 9999)");
        return;
    }
    builder.add("com.apple.print.PrintSettings.PMCopies..n.", std::to_string(ticket.copies));
    builder.add("VLCollate", ticket.collate ? "True" : "False");

    // An absent output method counts as "normal", which a PIN then raises to "secure". A PIN with
    // another method is an error, and so is "secure" without a PIN.
    std::string method = ticket.outputMethod.empty() ? "normal" : ticket.outputMethod;
    if (!ticket.pin.empty()) {
        if (ticket.pin.size() < 4 || ticket.pin.size() > 8 || !allDigits(ticket.pin))
            builder.fail("the secure print PIN must be 4 to 8 digits");
        if (method == "normal") method = "secure";
        if (method != "secure") builder.fail("a PIN is only for secure print, not output method \"" + method + "\"");
    } else if (method == "secure") {
        builder.fail("secure print needs a PIN of 4 to 8 digits (job-password)");
    }
    // The vendor table must keep an entry of this name, since the result is used without a null
    // test; the same goes for the e-mail option below.
    const VendorOption& outputMethod = *findVendorOption("vellora-output-method");
    const VendorChoice* choice = findChoice(outputMethod, method);
    if (choice == nullptr) builder.fail(std::string(outputMethod.noun) + " \"" + method + "\" is not supported");
    // The empty value stands in for an unsupported method and goes no further, as the error has
    // been recorded just before.
    builder.add(std::string(outputMethod.filterOption), choice != nullptr ? std::string(choice->filter) : "");
    // The PIN does not become an option, because the option string is handed to every program of
    // the job's chain.
    if (!ticket.pin.empty()) builder.securePin(ticket.pin);

    if (!ticket.email.empty()) {
        // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would be
        // negative and pass for control characters.
        const bool control = std::any_of(ticket.email.begin(), ticket.email.end(),
                                         [](char c) { return static_cast<unsigned char>(c) < 0x20; });
        if (ticket.email.size() < 3 || ticket.email.size() > kMaxEmail || control ||
            ticket.email.find('@') == std::string::npos)
            builder.fail("the e-mail address is not one (3 to 128 characters with an @)");
        builder.add("SendEMail", "True");
        // "Custom." is the CUPS notation for a value that is not among an option's listed choices.
        builder.add(std::string(findVendorOption("vellora-email-address")->filterOption), "Custom." + ticket.email);
    }
    if (!ticket.userName.empty()) {
        builder.add("JobNameType", "LoginName");
        builder.add("com.vellora.printers.loginName", ticket.userName);
    }
    if (!ticket.jobName.empty()) builder.add("com.apple.print.JobInfo.PMJobName", ticket.jobName);
}

// Size, tray, media type, two-sided printing and orientation.
void addMediaAndSides(CommandBuilder& builder, const JobTicket& ticket) {
    if (!ticket.mediaSize.empty()) {
        // The same size goes out under both its PPD name and the CUPS job option name.
        builder.add("PageSize", ticket.mediaSize);
        builder.add("media", ticket.mediaSize);
    }
    if (!ticket.mediaSource.empty()) builder.add("InputSlot", builder.tray(ticket.mediaSource, "media-source"));
    if (!ticket.mediaType.empty()) {
        const std::string type = mediaTypeForPwg(ticket.mediaType);
        if (type.empty()) builder.fail("media-type \"" + ticket.mediaType + "\" is not supported");
        builder.add("MediaType", type);
    }
    if (!ticket.sides.empty()) {
        // Stays empty when none of the three keywords matches, which is how an unsupported value
        // is noticed.
        std::string duplex;
        if (ticket.sides == "one-sided") duplex = "None";
        if (ticket.sides == "two-sided-long-edge") duplex = "DuplexNoTumble";
        if (ticket.sides == "two-sided-short-edge") duplex = "DuplexTumble";
        if (duplex.empty()) builder.fail("sides \"" + ticket.sides + "\" is not supported");
        // The IPP keyword is passed on beside the PPD's Duplex choice: "two-sided-long-edge" gives
        // sides=two-sided-long-edge and Duplex=DuplexNoTumble.
        builder.add("sides", ticket.sides);
        builder.add("Duplex", duplex);
    }
    // 0 means that no orientation was asked for; 3 to 6 are passed on as numbers.
    if (ticket.orientation != 0) {
        if (ticket.orientation < 3 || ticket.orientation > 6)
            builder.fail("orientation-requested " + std::to_string(ticket.orientation) + " is not supported");
        builder.add("orientation-requested", std::to_string(ticket.orientation));
    }
}

// The vendor options of the table that map to the filter's options by their form: booklet,
// poster, page border, covers, interleave sheets, rotation and offset. finishings booklet-maker
// (or imposition-template booklet) is a booklet bound on the left where the vendor option says
// none.
void addVendorOptions(CommandBuilder& builder, const JobTicket& ticket) {
    // A copy, so that the booklet can be filled in below; the option accessors must read from it
    // and not from ticket.
    JobTicket values = ticket;
    // A booklet value other than "none" wins over bookletMaker, so a binding chosen through the
    // vendor option is kept.
    if ((values.booklet.empty() || values.booklet == "none") && values.bookletMaker) values.booklet = "left-binding";
    // Filled while the table is walked, so a Tray option must come after the option its onlyWith
    // names, or its tray is dropped.
    std::vector<std::string_view> asked;  // the options whose value asks for something
    for (const VendorOption& option : vendorOptions()) {
        const std::string filterOption(option.filterOption);
        switch (option.form) {
            case FilterForm::Choice:
            case FilterForm::Layout: {
                const std::string& value = option.text(values);
                if (value.empty()) break;
                const VendorChoice* choice = findChoice(option, value);
                if (choice == nullptr) {
                    builder.fail(std::string(option.noun) + " \"" + value + "\" is not supported");
                    break;
                }
                // A known choice without filter text is valid but asks for nothing: no option is
                // written, and a tray that depends on it is left out too.
                if (choice->filter.empty()) break;
                asked.push_back(option.name);
                // Layout choices go to the pstops list, and the switch option below is not written
                // for them.
                if (option.form == FilterForm::Layout) {
                    builder.layout(filterOption, std::string(choice->filter));
                    break;
                }
                // Some options need a second one set to True beside the value; an empty
                // switchOption means there is none.
                if (!option.switchOption.empty()) builder.add(std::string(option.switchOption), "True");
                builder.add(filterOption, std::string(choice->filter));
                break;
            }
            case FilterForm::TrueWhenOn:
                // Left out when off, unlike TrueOrFalse below, which writes its option in both
                // cases.
                if (option.flag(values)) builder.add(filterOption, "True");
                break;
            case FilterForm::TrueOrFalse:
                builder.add(filterOption, option.flag(values) ? "True" : "False");
                break;
            case FilterForm::Tray: {
                const std::string& source = option.text(values);
                // A tray counts only along with the option it belongs to. It is checked after this
                // test, so an unknown tray for a feature that is off causes no error.
                if (source.empty() || std::find(asked.begin(), asked.end(), option.onlyWith) == asked.end()) break;
                builder.add(filterOption, builder.tray(source, std::string(option.noun).c_str()));
                break;
            }
            case FilterForm::Rule:
                break;
        }
    }
}

// The page overrides: only where every page is a sheet side of its own, as the filter streams it.
void addPageOverrides(CommandBuilder& builder, const JobTicket& ticket) {
    if (ticket.pageOverrides.empty()) return;
    // This reads the ticket as it came, without the booklet filled in by addVendorOptions, so
    // bookletMaker has to be tested as well.
    const bool booklet = (!ticket.booklet.empty() && ticket.booklet != "none") || ticket.bookletMaker;
    const bool poster = !ticket.poster.empty() && ticket.poster != "none";
    const bool interleave = !ticket.interleave.empty() && ticket.interleave != "none";
    const auto cover = [](const CoverRequest& c) { return !c.type.empty() && c.type != "no-cover"; };
    if (ticket.numberUp > 1 || booklet || poster || interleave || cover(ticket.frontCover) || cover(ticket.backCover)) {
        builder.fail("overrides cannot be combined with number-up, booklet, poster, covers or interleave sheets");
        return;
    }
    std::string error;
    const std::string word = pageOverridesWord(ticket, error);
    if (!error.empty()) builder.fail(error);
    // The word is empty when no rule touches a printed page, and then no option is written.
    if (!word.empty()) builder.add("VLPageOverrides", word);
}

}  // namespace

// Builds one entry per rule that applies, joined by ";", each as from-to:key=value,key=value. With
// page-ranges 3-10, a rule for pages 1-5 with tray-2 is cut to 3-5 and renumbered, giving
// "1-3:InputSlot=Tray2". error must be empty on entry, because the loop takes any text in it as a
// failure.
std::string pageOverridesWord(const JobTicket& ticket, std::string& error) {
    // pstops prints the pages of page-ranges only: the filter's page 1 is the range's first.
    const long long first = std::max(ticket.firstPage, 1);
    const long long last = ticket.lastPage > 0 ? ticket.lastPage : std::numeric_limits<int>::max();
    std::string word;
    for (const PageOverrideRequest& rule : ticket.pageOverrides) {
        const long long from = std::max<long long>(rule.first, first);
        const long long to = std::min<long long>(rule.last, last);
        // The rule lies wholly outside the printed range. It is skipped before its keywords are
        // looked at, so an unsupported tray or type in it raises no error.
        if (from > to) continue;
        std::string settings;
        const auto add = [&settings](const char* key, const std::string& value) {
            settings += settings.empty() ? "" : ",";
            settings += key;
            settings += '=';
            settings += value;
        };
        if (!rule.mediaSource.empty()) {
            const std::string tray = trayForSource(rule.mediaSource);
            if (tray.empty())
                error = "overrides media-source \"" + rule.mediaSource + "\" is not a tray of this printer";
            add("InputSlot", tray);
        }
        if (!rule.mediaType.empty()) {
            const std::string type = mediaTypeForPwg(rule.mediaType);
            if (type.empty()) error = "overrides media-type \"" + rule.mediaType + "\" is not supported";
            add("MediaType", type);
        }
        if (!rule.sides.empty()) {
            std::string duplex;
            if (rule.sides == "one-sided") duplex = "None";
            if (rule.sides == "two-sided-long-edge") duplex = "DuplexNoTumble";
            if (rule.sides == "two-sided-short-edge") duplex = "DuplexTumble";
            if (duplex.empty()) error = "overrides sides \"" + rule.sides + "\" is not supported";
            add("Duplex", duplex);
        }
        // Tested after all three settings, so within one rule the last problem is the one
        // reported; later rules are not looked at.
        if (!error.empty()) return {};
        // A rule that sets nothing would leave an entry with no text after the colon.
        if (settings.empty()) continue;
        word += word.empty() ? "" : ";";
        // first becomes page 1, hence the + 1 on both ends.
        word += std::to_string(from - first + 1) + "-" + std::to_string(to - first + 1) + ":" + settings;
    }
    return word;
}

// Used for the job's own tray, the vendor options' trays and the page overrides, so all of them
// accept the same keywords.
std::string trayForSource(const std::string& source) {
    return modelWord(kTrays, source);
}

std::string mediaTypeForPwg(const std::string& type) {
    return modelWord(kMediaTypes, type);
}

// Every step runs even after one has failed, since the builder keeps the first error and finish()
// then returns nothing else. Job ticket errors therefore come before media, layout, vendor option
// and override errors.
FilterCommand buildFilterCommand(const JobTicket& ticket) {
    CommandBuilder builder;
    addJobTicket(builder, ticket);
    addMediaAndSides(builder, ticket);
    addLayout(builder, ticket);
    addVendorOptions(builder, ticket);
    addPageOverrides(builder, ticket);
    return builder.finish();
}

// Writes name="value" pairs separated by blanks. The quotes keep values with blanks whole, such as
// a job name; option names are written as they are, so they must hold no blanks or quotes.
std::string optionString(const std::vector<Option>& options) {
    std::string text;
    for (const auto& [name, value] : options) {
        if (!text.empty()) text += ' ';
        text += name;
        text += "=\"";
        for (char c : value) {
            // A quote or backslash inside a value would otherwise end it early or swallow the next
            // character: a"b is written as a\"b.
            if (c == '"' || c == '\\') text += '\\';
            text += c;
        }
        text += '"';
    }
    return text;
}

}  // namespace vlprinterapp
