// SPDX-License-Identifier: Apache-2.0
#include "printerapp/layout_preview_pages.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "printerapp/app_context.hpp"
#include "printerapp/ipp_ticket.hpp"
#include "printerapp/state_folder.hpp"
#include "printerapp/vendor_options.hpp"

namespace vlprinterapp {

namespace {

// Adds a layout preview to the web pages of a printer. A script, loaded by a tag appended to the
// page footer, fetches an HTML part made from the printer's defaults, and that part links to
// pictures served by their own callbacks. For each request the defaults become a job ticket, then
// a layout with a key, and the shared preview cache in AppContext hands back what it holds for
// that key. The callbacks get only the printer as their data and reach AppContext through its
// driver data. The cache must be configured before it gives any pictures, so registration does
// that first.
constexpr const char* kScriptPath = "/vlquill/layout-preview.js";

// Finds the page's printer ("/NAME/" or "/NAME/printing"), fetches its preview part and puts it
// beside the defaults form (before the footer on the printer's home page); asks again each second while the part says a
// render is under way. Pages of other kinds, and printers without a preview, show nothing more.
constexpr char kScript[] = R"js((function () {
  var match = location.pathname.match(/^(\/.+?)\/(printing)?$/);
  if (!match || !window.fetch) return;
  var url = match[1] + '/layout-preview';
  var tries = 0;
  function load() {
    fetch(url, {cache: 'no-store', credentials: 'same-origin'}).then(function (reply) {
      return reply.ok ? reply.text() : '';
    }).then(function (html) {
      if (!html) return;
      var holder = document.createElement('div');
      holder.innerHTML = html;
      var part = holder.firstElementChild;
      if (!part || part.id !== 'layout-preview') return;
      var old = document.getElementById('layout-preview');
      var form = match[2] ? document.querySelector('div.content form') : null;
      var footer = document.querySelector('div.footer');
      if (form) {
        part.style.cssFloat = 'right';
        part.style.maxWidth = '45%';
      }
      if (old) old.replaceWith(part);
      else if (form) form.parentNode.insertBefore(part, form);
      else if (footer) footer.parentNode.insertBefore(part, footer);
      else document.body.appendChild(part);
      if (part.getAttribute('data-state') === 'rendering' && ++tries < 300) setTimeout(load, 1000);
    }).catch(function () {});
  }
  load();
})();
)js";

// The context travels in the extension field of the driver data, so that field must hold an
// AppContext pointer: the cast can't check it. Null comes back when the printer has no driver
// data, and both callbacks turn that into a 404.
AppContext* appOf(pappl_printer_t* printer) {
    pappl_pr_driver_data_t data;
    if (papplPrinterGetDriverData(printer, &data) == nullptr) return nullptr;
    return static_cast<AppContext*>(data.extension);
}

// The sample document: $VLQUILL_PRINTERAPP_SAMPLE, else the one installed with the package.
std::string samplePath() {
    const char* path = std::getenv("VLQUILL_PRINTERAPP_SAMPLE");
    // A variable that is set but empty counts as unset.
    return path != nullptr && *path != '\0' ? path : VLQUILL_PRINTERAPP_SAMPLE;
}

// The sample's version: its size and modification time.
std::string sampleTag(const std::string& path) {
    struct stat st = {};
    if (::stat(path.c_str(), &st) != 0) return "missing";
    return std::to_string(st.st_size) + "@" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

// Any value but the two duplex ones becomes "one-sided", which previewLayoutFor counts as a single
// sheet side.
std::string sidesKeyword(pappl_sides_t sides) {
    if (sides == PAPPL_SIDES_TWO_SIDED_LONG_EDGE) return "two-sided-long-edge";
    if (sides == PAPPL_SIDES_TWO_SIDED_SHORT_EDGE) return "two-sided-short-edge";
    return "one-sided";
}

// The printer's defaults as the ticket of a job that sets nothing of its own.
JobTicket printerDefaults(pappl_printer_t* printer, const AppContext& app) {
    JobTicket ticket;
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    ticket.sides = sidesKeyword(data.sides_default);
    // A default size the catalog doesn't know leaves mediaSize empty, which in a ticket means the
    // job did not say.
    if (const CatalogSize* size = app.catalog.sizeForPwg(data.media_default.size_name))
        ticket.mediaSize = size->ppdName;
    // The four IPP orientations are consecutive, 3 to 6. Anything outside them, such as the "none"
    // value 7, leaves the ticket's 0 for absent.
    if (data.orient_default >= IPP_ORIENT_PORTRAIT && data.orient_default <= IPP_ORIENT_REVERSE_PORTRAIT)
        ticket.orientation = static_cast<int>(data.orient_default);
    // The attributes are a new IPP message that the caller must free. The owner does so on return,
    // so attrs and the attributes found in it are valid only inside this function.
    const std::unique_ptr<ipp_t, void (*)(ipp_t*)> owner(papplPrinterGetDriverAttributes(printer), ippDelete);
    ipp_t* attrs = owner.get();
    // Reads the attribute NAME-default as text whatever its IPP type, so a boolean comes back as
    // "true" or "false". A missing attribute gives an empty string.
    const auto value = [attrs](const char* name) {
        ipp_attribute_t* attr = ippFindAttribute(attrs, (std::string(name) + "-default").c_str(), IPP_TAG_ZERO);
        if (attr == nullptr) return std::string();
        char text[1024];
        ippAttributeString(attr, text, sizeof(text));
        return std::string(text);
    };
    if (ipp_attribute_t* numberUp = ippFindAttribute(attrs, "number-up-default", IPP_TAG_INTEGER))
        ticket.numberUp = ippGetInteger(numberUp, 0);
    // The order of the pages on a sheet, as the jobs that give none take it.
    ticket.numberUpDirection = value(kVendorNumberUpDirection);
    // The vendor options' defaults, into their fields as a job's values go.
    for (const VendorOption& option : vendorOptions()) {
        const std::string name(option.name);
        // A boolean without a default becomes false, while a text option without one leaves its
        // ticket field as it was.
        if (option.syntax == VendorSyntax::Boolean)
            option.flag(ticket) = value(name.c_str()) == "true";
        else if (std::string text = value(name.c_str()); !text.empty())
            option.text(ticket) = std::move(text);
    }
    return ticket;
}

// The words over a picture: which sheet side or tile it is.
std::string sideLabel(const PreviewLayout& layout, size_t number) {
    // Posters are tested first because their pictures are tiles, not fronts and backs. Otherwise
    // odd numbers are fronts: picture 3 is (3 + 1) / 2, "Sheet 2, front", and picture 4 is 4 / 2,
    // "Sheet 2, back".
    if (!layout.ticket.poster.empty() && layout.ticket.poster != "none") return "Tile " + std::to_string(number);
    if (layout.sides == 1) return "Sheet 1";
    return number % 2 == 1 ? "Sheet " + std::to_string((number + 1) / 2) + ", front"
                           : "Sheet " + std::to_string(number / 2) + ", back";
}

// The printer's preview part of its pages: the caption, the pictures held and a note on what
// they are. Answers at once: a render is only ever asked for, never waited for.
bool previewPart(pappl_client_t* client, void* data) {
    auto* printer = static_cast<pappl_printer_t*>(data);
    AppContext* app = appOf(printer);
    if (app == nullptr) return papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
    // The layout is worked out anew on each request, so changed defaults or a changed sample give
    // another key without anyone having to clear the cache.
    const PreviewLayout layout = previewLayoutFor(printerDefaults(printer, *app), sampleTag(samplePath()));
    const PreviewPictures pictures = app->previews.pictures(papplPrinterGetID(printer), layout);
    // These words are a contract with the script, which asks again only while data-state is
    // "rendering".
    const char* state = pictures.state == PreviewPictures::State::Ready       ? "ready"
                        : pictures.state == PreviewPictures::State::Rendering ? "rendering"
                                                                              : "failed";
    char base[1024];
    if (papplPrinterGetPath(printer, "layout-preview", base, sizeof(base)) == nullptr) return false;
    // Length 0 stands for a body of unknown length, sent in chunks. The empty write at the end
    // closes it.
    if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, "text/html", 0, 0)) return false;
    // papplClientHTMLPrintf escapes the strings put in for %s, so markup belongs in the format and
    // values in the arguments.
    papplClientHTMLPrintf(client,
                          "<div class=\"content\" id=\"layout-preview\" data-state=\"%s\" data-key=\"%s\">"
                          "<div class=\"row\"><div class=\"col-12\">\n"
                          "<h2 class=\"title\">Layout Preview</h2>\n"
                          "<p>The first sheets of a sample document printed with these defaults: "
                          "<span id=\"layout-preview-caption\">%s</span>.</p>\n<div>",
                          state, layout.key.c_str(), layout.caption.c_str());
    // The links carry pictures.key, not layout.key: during a render the pictures are still the
    // previous layout's, and the new key would find none. The key in the address also keeps a
    // browser from showing one set's cached picture for another.
    for (size_t number = 1; number <= pictures.count; ++number)
        papplClientHTMLPrintf(client,
                              "<figure style=\"display:inline-block;margin:0 1em 1em 0;text-align:center\">"
                              "<a href=\"%s-%d.png?key=%s\"><img id=\"layout-preview-%d\" src=\"%s-%d.png?key=%s\" "
                              "alt=\"%s\" style=\"border:1px solid #888;background:#fff;max-width:180px\"></a>"
                              "<figcaption>%s</figcaption></figure>",
                              base, static_cast<int>(number), pictures.key.c_str(), static_cast<int>(number), base,
                              static_cast<int>(number), pictures.key.c_str(), sideLabel(layout, number).c_str(),
                              sideLabel(layout, number).c_str());
    papplClientHTMLPuts(client, "</div>\n");
    std::string note;
    if (pictures.state == PreviewPictures::State::Rendering)
        note = pictures.count == 0 ? "The preview is being made; it shows here in a moment."
                                   : "The preview of these defaults is being made; the pictures are those of the "
                                     "previous defaults until it is ready.";
    else if (pictures.state == PreviewPictures::State::Failed)
        note = "No preview: " + pictures.problem + ".";
    if (layout.heldOutputMethod)
        note += std::string(note.empty() ? "" : " ") +
                "The preview prints at once: held, stored and secure jobs print alike once released.";
    if (!note.empty()) papplClientHTMLPrintf(client, "<p id=\"layout-preview-note\">%s</p>\n", note.c_str());
    papplClientHTMLPuts(client, "</div></div></div>\n");
    // The zero-length write sends the last chunk. It must follow all other output, and without it
    // the browser would go on waiting for more.
    httpWrite2(papplClientGetHTTP(client), "", 0);
    return true;
}

// One picture of the preview: /PRINTER/layout-preview-N.png?key=KEY, the pictures of that key.
template <int Number>
bool previewPicture(pappl_client_t* client, void* data) {
    // The number is a template argument because the callback's one data pointer is already taken
    // by the printer.
    AppContext* app = appOf(static_cast<pappl_printer_t*>(data));
    const char* query = papplClientGetOptions(client);
    // Everything after "key=" is taken as the key, so a further parameter would become part of it,
    // and the cache then finds nothing because it accepts exactly 16 hexadecimal digits.
    std::string key = query != nullptr && std::strncmp(query, "key=", 4) == 0 ? query + 4 : "";
    const std::string image = app != nullptr ? app->previews.picture(key, Number) : std::string();
    // An empty image covers every miss alike: no context, a malformed key, a set no longer kept,
    // or a number past the set's last picture.
    if (image.empty()) return papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
    if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, "image/png", 0, image.size())) return false;
    http_t* http = papplClientGetHTTP(client);
    httpWrite2(http, image.data(), image.size());
    httpFlushWrite(http);
    return true;
}

// Starts the server's previews once: the pictures in the state folder's "previews" folder.
void configurePreviews(AppContext& app) {
    // Without configuration the cache answers "failed" with a reason, so the page still gets its
    // caption. The same holds when the folder can't be prepared, but then the next printer added
    // tries again.
    if (!app.isServer) return;
    const std::string folder = app.stateDir + "/previews";
    std::string error;
    if (!prepareStateDirectory(folder, error)) return;
    PreviewRenderSetup setup;
    setup.samplePath = samplePath();
    // The render thread reads the stopping flag through this pointer, so app must outlive that
    // thread.
    setup.app = &app;
    app.previews.configure(folder, setup);
}

}  // namespace

// Runs for each printer, though the cache takes only the first successful configuration and
// ignores later ones.
void addLayoutPreviewPages(pappl_printer_t* printer, AppContext& app) {
    configurePreviews(app);
    pappl_system_t* system = papplPrinterGetSystem(printer);
    papplSystemAddResourceString(system, kScriptPath, "text/javascript", kScript);
    char path[1024];
    if (papplPrinterGetPath(printer, "layout-preview", path, sizeof(path)) == nullptr) return;
    papplSystemAddResourceCallback(system, path, "text/html", previewPart, printer);
    using Callback = bool (*)(pappl_client_t*, void*);
    // Template arguments must be constants, so the loop below can't name the callbacks itself. The
    // table needs one entry for each number up to kMaxPreviewSides, and raising that limit means
    // adding entries here.
    static constexpr Callback kPictures[kMaxPreviewSides] = {previewPicture<1>, previewPicture<2>, previewPicture<3>,
                                                             previewPicture<4>};
    // All numbers are registered whatever the present layout shows, since the defaults may change
    // later. The addresses must match the links previewPart writes: "/NAME/layout-preview" gives
    // "/NAME/layout-preview-2.png".
    for (int number = 1; number <= kMaxPreviewSides; ++number) {
        const std::string picture = std::string(path) + "-" + std::to_string(number) + ".png";
        papplSystemAddResourceCallback(system, picture.c_str(), "image/png", kPictures[number - 1], printer);
    }
}

// The footer must not be null, since it is made into a std::string. The tag goes after it, so the
// footer's own markup stays unchanged.
std::string footerWithLayoutPreview(const char* footer) {
    return std::string(footer) + "<script src=\"" + kScriptPath + "\"></script>";
}

}  // namespace vlprinterapp
