// Readers that turn the job's CUPS options into the settings the filter works with. Each call
// looks the options up again; none keeps state.
#pragma once

#include <cups/cups.h>

bool bGetRotate180(int numOptions, cups_option_t* options);
bool bGetLayoutNup(int numOptions, cups_option_t* options);
int iGetNupOrder(int numOptions, cups_option_t* options);
int iGetNupFaces(int numOptions, cups_option_t* options);
int iGetOrient(int numOptions, cups_option_t* options);
int iGetBooklet(int numOptions, cups_option_t* options);
int iGetDuplex(int numOptions, cups_option_t* options);
int iGetPoster(int numOptions, cups_option_t* options);
int iGetFrontCoverPage(int numOptions, cups_option_t* options);
int iGetBackCoverPage(int numOptions, cups_option_t* options);
int iGetBeginPages(int numOptions, cups_option_t* options);
int iGetTransparencyInterleave(int numOptions, cups_option_t* options);
int iGetPMBorderLine(int numOptions, cups_option_t* options);
bool bGetBorderLine(int numOptions, cups_option_t* options);
bool bGetWakeOnLan(int numOptions, cups_option_t* options);
bool bSpoolSetting(int numOptions, cups_option_t* options);
