#pragma once
// The sentences the back end shows to the user, in one place so tests pin them once.

namespace kelbo::messages {

inline constexpr const char* kAlreadyRunning =
    "Kelbo is already open but is not answering, so it was not opened a second time. Wait a moment and open Kelbo "
    "again. If this keeps happening, restart your laptop.";
// The running Kelbo belongs to another session of the same user, whose window this launch cannot
// bring forward.
inline constexpr const char* kOpenInAnotherSession =
    "Kelbo is already open in another session of your account, so it was not opened a second time. Use Kelbo "
    "there, or quit it there and open Kelbo again here.";

// The page's web process ended twice within a minute; the box offers a restart.
inline constexpr const char* kPageKeepsStopping =
    "Kelbo's window stopped working twice in a minute. Restart Kelbo to set it right.";
inline constexpr const char* kRestartKelbo = "Restart Kelbo";
inline constexpr const char* kNotNow = "Not now";

inline constexpr const char* kStartFailure =
    "Kelbo could not open its list of files, so it cannot start. Restart your laptop and open Kelbo again. If this "
    "keeps happening, tell Quen.";

// File-system failures (io_error).
inline constexpr const char* kFileInUse = "That file is open in another program. Close it there, then try again.";
inline constexpr const char* kFileNotFound = "That file is no longer there. Search for it in Find.";
inline constexpr const char* kPermissionDenied =
    "Your computer did not allow that change. Check the file in your file manager, then try again.";
inline constexpr const char* kAlreadyExists = "A file with that name already exists there. Pick another name.";
inline constexpr const char* kDriveFull = "The drive is full. Free some space, then try again.";
inline constexpr const char* kChangeFailed = "Kelbo could not finish that change. Try again in a moment.";

// Move to Kelbo, for a path that names nothing: said by the launch on its terminal and by the
// running Kelbo among the files it could not file.
inline constexpr const char* kNoFileThere = "There is no file at {}. Check its name, then try again.";

// Moving a file.
inline constexpr const char* kCopyIncomplete =
    "The copy did not complete, so the file was left where it was. Try again in a moment.";
// Names the user types for a file or folder.
inline constexpr const char* kNameEmpty = "Type a name first.";
inline constexpr const char* kNameTooLong = "That name is too long. Keep it under 200 characters.";
inline constexpr const char* kNameForbiddenCharacter = "Names cannot contain {}. Try a space or a hyphen instead.";
inline constexpr const char* kNameEnds = "Names cannot start or end with a space or a period. Remove it and try again.";
inline constexpr const char* kNameDirectionMark =
    "Names cannot contain hidden marks that change the direction of the text. Type the name again without them.";
inline constexpr const char* kNameReserved = "{} is a name some computers reserve. Pick another.";
inline constexpr const char* kFolderExists = "A folder with that name already exists. Pick another name.";
// A change found half done at the next start.
inline constexpr const char* kClosedBeforeFinished = "Kelbo was closed before this finished. Try it again.";

// Database and encoding failures (db_read_error, db_write_error, encode_error).
inline constexpr const char* kDbRead = "Kelbo could not read its list right now. Try again in a moment.";
inline constexpr const char* kDbWrite = "Kelbo could not save that. Try again in a moment.";

// A search that a newer one replaced; the page drops its answer, so nobody reads this.
inline constexpr const char* kSearchSuperseded = "A newer search took the place of this one.";

// The folder watchers could not be set up at start.
inline constexpr const char* kWatchersDidNotStart =
    "Kelbo could not start watching your folders. Restart Kelbo to try again.";

// A command body that did not finish (it threw).
inline constexpr const char* kTaskDidNotFinish = "Kelbo could not finish that. Try again in a moment.";

// Paths sent by the page.
inline constexpr const char* kPathNotComplete = "That file's location is not complete. Pick the file again in Find.";
inline constexpr const char* kPathStepsOutside =
    "That file's location steps outside its folder. Pick the file again in Find.";
inline constexpr const char* kFolderNotFound =
    "That folder could not be found. Check it in your file manager, then try again.";
inline constexpr const char* kDocumentsNotFound =
    "The Documents folder could not be found. Check it in your file manager, then try again.";
inline constexpr const char* kOutsideRoots =
    "Kelbo only works with files in the folders listed in Settings. Add that folder there first.";

// Handing files to the desktop: the clipboard and the default programs.
inline constexpr const char* kCopyFailed = "Kelbo could not copy the file right now. Try again in a moment.";
inline constexpr const char* kOpenFailed = "Your computer could not open that file. Open it from your file manager instead.";
inline constexpr const char* kRevealFailed =
    "Your computer could not show that file in its folder. Open the folder from your file manager instead.";
inline constexpr const char* kOpenSchoolFilesFailed =
    "Your computer could not open School Files. Open it from your file manager instead.";

// The Trash: refusals and failures of a send, and bringing a file back.
inline constexpr const char* kNoRecycleBin =
    "Files on a flash drive or a network folder cannot go to the Trash. Delete it in your file manager if you are "
    "sure.";
// A fixed drive with no trash folder, where none can be made.
inline constexpr const char* kNoTrashOnDrive =
    "Files on this drive cannot go to the Trash. Delete it in your file manager if you are sure.";
inline constexpr const char* kRecycleFailed =
    "Your computer could not send that file to the Trash. Try again in a moment.";
inline constexpr const char* kRemovedNotRecycled =
    "Your computer removed it without putting it in the Trash, so it cannot be brought back.";
inline constexpr const char* kRecycleBinUnreadable =
    "Kelbo could not read the Trash. Open the Trash to bring the file back.";
inline constexpr const char* kNotInRecycleBin =
    "That file is not in the Trash any more. Open the Trash to check.";
inline constexpr const char* kRestoreFailed =
    "Your computer could not bring that file back. Open the Trash to restore it.";
// Filing and organising.
inline constexpr const char* kSchoolFilesUnreadable =
    "Kelbo could not read School Files. Check it in your file manager, then try again.";
inline constexpr const char* kFolderStays =
    "Folders stay where they are. Open the folder and drag the files inside instead.";
inline constexpr const char* kShortcutStays =
    "Shortcuts and system files stay where they are. Pick the file itself instead.";
inline constexpr const char* kStillDownloading = "It is still downloading. Try again when the download is done.";

inline constexpr const char* kNoUsableName = "That file has no name Kelbo can use. Pick another file.";

// The folders to look in (Settings).
inline constexpr const char* kPickAnotherFolder = "That folder could not be found. Pick another folder.";
inline constexpr const char* kNotAWholeDrive = "Pick a folder inside your files, not a whole drive.";
inline constexpr const char* kAlreadyLookingThere = "Kelbo already looks in that folder. Pick another one.";
inline constexpr const char* kFilingFoldersStay =
    "Documents and Downloads are where filing happens, so they stay. Remove a different folder instead.";

// The template shelf.
inline constexpr const char* kTemplateNotOnShelf = "That template is no longer on the shelf. Add it again in Settings.";
inline constexpr const char* kTemplateFileGone = "The template file has been moved or deleted. Search for it in Find.";

// The browser check.
inline constexpr const char* kDownloadsNotFound =
    "The Downloads folder could not be found. Check it in your file manager, then try again.";

// Updates.
inline constexpr const char* kUpdateCheckFailed =
    "Kelbo could not check for a newer version right now. It will try again later.";
inline constexpr const char* kUpdateDownloadFailed = "The update could not be downloaded. Try again later.";
inline constexpr const char* kUpdateInstallFailed = "The update could not be installed. Try again later.";
inline constexpr const char* kUpdateSignature =
    "The update did not pass Kelbo's safety check, so it was not installed.";
inline constexpr const char* kAlreadyUpToDate = "Kelbo is already up to date. There is nothing to install.";
// The package manager already has the new version (an administrator installed it meanwhile).
inline constexpr const char* kUpdateAlreadyInstalled =
    "Kelbo is up to date: the new version is already installed. Restart Kelbo to start using it.";
// Refusals that trying again cannot change, and a password that was not given, which it can.
inline constexpr const char* kUpdateOlder =
    "This update is older than the Kelbo on this computer, so it was not installed.";
inline constexpr const char* kUpdateMissingDependency =
    "This update needs software that this computer cannot get, so it was not installed. Kelbo stays as it is.";
inline constexpr const char* kUpdateNeedsAdministrator =
    "Installing updates on this computer needs the administrator. Ask them to update Kelbo.";
inline constexpr const char* kUpdatePasswordNotGiven =
    "The update was not installed because the administrator's password was not given.";
inline constexpr const char* kNoUpdateChecks = "This copy of Kelbo does not check for new versions.";

// Undo.
inline constexpr const char* kChangeNotInList =
    "That change is no longer in the list. Open Activity to see what is there.";
inline constexpr const char* kOnlyDoneUndone = "Only completed changes can be undone. Open Activity to check it.";
// A change an exit cut short whose drive (or folder) is out of reach: it is settled once it is back.
inline constexpr const char* kChangeWaitsForDrive =
    "Kelbo finishes that change once its drive is back. Plug the drive in, then look in Activity.";
inline constexpr const char* kCannotUndoKind =
    "That kind of change cannot be undone. Move the file back by hand in your file manager.";
inline constexpr const char* kFolderNotEmpty =
    "That folder has files in it now, so it stays. Empty it in your file manager first if you want it gone.";
// The to-do list.
inline constexpr const char* kTaskTitleEmpty = "Type what needs doing first.";
inline constexpr const char* kTaskTitleTooLong = "That is too long for one task. Keep it under 200 letters.";
inline constexpr const char* kTaskDateUnreadable = "That date could not be read. Pick it from the calendar.";
inline constexpr const char* kTaskRepeatNeedsDue = "Pick a due date first. A task needs one to repeat.";
inline constexpr const char* kTaskNoQuarters = "Add the quarter dates in Settings first.";
inline constexpr const char* kTaskGone = "That task is no longer on the list. Open To do again to check.";

}  // namespace kelbo::messages
