// Spool files A and B of a job that needs a second pass.
#pragma once

// Forms the names of spool files A and B in the spool directory, with the process id.
void vCreateSpoolFileName();

// Forms the names, removes any file at path A and creates it afresh (O_CREAT|O_EXCL|O_NOFOLLOW,
// mode 0600), keeping the descriptor in giSpoolHandle (-1 when that fails). True on success.
bool vCreateSpoolFile();

// Closes spool file A's descriptor.
void vCloseSpoolFile();

// Removes spool files A and B when their names are set, then forgets the names.
void vRemoveSpoolFiles();
