// SPDX-License-Identifier: Apache-2.0
// Printing one job: the job's settings read from its IPP attributes, its document made
// PostScript (Ghostscript's ps2write for PDF and PostScript, cups-filters' imagetopdf before it
// for PNG, the DCTDecode wrapper for JPEG, the image writer for PWG raster), laid out by pstops
// and written for the printer by psToVLQuillPS, each in a child process, the result streamed to
// the device.
#pragma once

#include <pappl/pappl.h>

namespace vlprinterapp {

// PAPPL's print-file callback: a PostScript job.
bool printPostScriptJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
// MIME filters from application/pdf and image/jpeg to the driver's PostScript; data is the
// AppContext.
bool printPdfJob(pappl_job_t* job, pappl_device_t* device, void* data);
bool printJpegJob(pappl_job_t* job, pappl_device_t* device, void* data);
// The MIME filter from image/png: the image made PDF by cups-filters' imagetopdf in a child.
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
