// The refusals shared by the work-space commands.
#pragma once

class CPlenvarDoc;

// True, after telling the user, when a work space may not be opened or saved
// now: the table view is shown, or a worker is rebuilding the survey.
bool RefuseWorkSpaceCommand(const CPlenvarDoc& doc);
