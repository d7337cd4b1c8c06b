// SPDX-License-Identifier: Apache-2.0
// Printing one job: the job's settings read from its IPP attributes, its document made the
// printer's PostScript by the programs cupsd would run for it (conversion_chain.hpp: pdftopdf and
// pdftops for PDF, pstops for PostScript, imagetopdf and pdftops for PNG and JPEG; the image writer
// for PWG raster before pstops), then psToVLQuillPS, each in a child
// process, the result streamed to the device once the document has shown that it converts.
#pragma once

#include <pappl/pappl.h>

namespace vlprinterapp {

// PAPPL's print-file callback: a PostScript job.
bool printPostScriptJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
// The MIME filter from application/pdf to the driver's PostScript; data is the AppContext.
bool printPdfJob(pappl_job_t* job, pappl_device_t* device, void* data);
// The MIME filters from image/jpeg and image/png: the image made PDF by cups-filters'
// imagetopdf in a child.
bool printJpegJob(pappl_job_t* job, pappl_device_t* device, void* data);
bool printPngJob(pappl_job_t* job, pappl_device_t* device, void* data);

// PAPPL's raster callbacks: the pages of a PWG or Apple raster job collected as
// PostScript images, printed at the end of the job.
bool rasterStartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool rasterStartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool rasterWriteLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned y,
                     const unsigned char* line);
bool rasterEndPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned page);
bool rasterEndJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);

}  // namespace vlprinterapp
