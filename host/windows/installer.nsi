; The program's installer: a 64-bit NSIS installer that installs for the current user only
; (no administrator rights) under the user's local application data folder.
;
; Build:  makensis -DPROGRAM_FILE=<path of tunora.exe> -DLOADER_FILE=<path of WebView2Loader.dll>
;                   -DOUT_FILE=<installer path> -DVERSION=1.0.0 installer.nsi
; The program loads the WebView2 loader from its own folder only: it is installed beside it
; (a test installer around a stand-in program may leave LOADER_FILE out).
;
; Command line, as the program's updater starts it:  <installer> /P /R /UPDATE /ARGS <arguments>
;   /P       passive: no questions, only the progress page, which closes itself when done
;   /R       start the program when the installation has succeeded
;   /UPDATE  the program is replaced by a newer version: wait (at most 10 s) until the running
;            copy has ended, keep the user's shortcuts as they are
;   /ARGS    everything after it, exactly as written, is the command-line tail the program is
;            started with (the updater quotes each argument)
; The options before /ARGS are matched as whole words in any letter case; NSIS's own /S (silent)
; and /D=<folder> (last) still apply.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma

!ifndef PROGRAM_FILE
  !error "PROGRAM_FILE must name the program to install (makensis -DPROGRAM_FILE=...)"
!endif
!ifndef OUT_FILE
  !define OUT_FILE "tunora-setup.exe"
!endif
!ifndef VERSION
  !define VERSION "1.0.0"
!endif

!define PRODUCT "Tunora"
!define EXE "tunora.exe"
!define LOADER "WebView2Loader.dll"
!define SETTINGS_KEY "Software\velmark\${PRODUCT}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\com.velmark.tunora"

!include "FileFunc.nsh"
!include "LogicLib.nsh"

Name "${PRODUCT}"
OutFile "${OUT_FILE}"
Icon "${__FILEDIR__}\..\icons\icon.ico"
UninstallIcon "${__FILEDIR__}\..\icons\icon.ico"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${SETTINGS_KEY}" "InstallDir"
ShowInstDetails nevershow
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "velmark"
VIAddVersionKey "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "velmark"

Var Passive
Var Restart
Var Update
Var ProgramArgs

Page directory SkipPageWhenPassive
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Offset of the first occurrence of $R1 in $R0 (letter case ignored), -1 when there is none,
; in $R2.
Function IndexOf
  Push $R3
  Push $R4
  StrLen $R3 $R1
  StrCpy $R2 0
  loop:
    StrCpy $R4 $R0 $R3 $R2
    StrCmp $R4 $R1 found
    StrCmp $R4 "" missing
    IntOp $R2 $R2 + 1
    Goto loop
  missing:
    StrCpy $R2 -1
  found:
  Pop $R4
  Pop $R3
FunctionEnd

; 1 in $R2 when the option $R1 is a whole word of the options $R0 (padded with blanks), else 0.
Function HasOption
  StrCpy $R1 " $R1 "
  Call IndexOf
  ${If} $R2 >= 0
    StrCpy $R2 1
  ${Else}
    StrCpy $R2 0
  ${EndIf}
FunctionEnd

Function .onInit
  SetShellVarContext current
  ; Split the command line at the first whole word /ARGS: options before it, the program's
  ; command-line tail after it (one separating blank dropped).
  ${GetParameters} $0
  StrCpy $0 " $0 "
  StrCpy $ProgramArgs ""
  StrCpy $R0 $0
  StrCpy $R1 " /ARGS "
  Call IndexOf
  ${If} $R2 >= 0
    IntOp $1 $R2 + 7
    StrCpy $ProgramArgs $0 "" $1
    StrCpy $ProgramArgs $ProgramArgs -1
    StrCpy $0 $0 $R2
    StrCpy $0 "$0 "
  ${EndIf}

  StrCpy $R0 $0
  StrCpy $R1 "/P"
  Call HasOption
  StrCpy $Passive $R2
  StrCpy $R1 "/R"
  Call HasOption
  StrCpy $Restart $R2
  StrCpy $R1 "/UPDATE"
  Call HasOption
  StrCpy $Update $R2

  ${If} $Passive = 1
    SetAutoClose true
  ${EndIf}
FunctionEnd

Function SkipPageWhenPassive
  ${If} $Passive = 1
    Abort
  ${EndIf}
FunctionEnd

; The running program keeps its executable open; the updater ends it right after starting the
; installer, so the file is normally free within moments.
Function WaitForProgramToEnd
  StrCpy $R0 0
  loop:
    IfFileExists "$INSTDIR\${EXE}" 0 free
    ClearErrors
    FileOpen $R1 "$INSTDIR\${EXE}" a
    IfErrors busy
    FileClose $R1
    Goto free
  busy:
    IntOp $R0 $R0 + 1
    IntCmp $R0 50 free
    Sleep 200
    Goto loop
  free:
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  ${If} $Update = 1
    Call WaitForProgramToEnd
  ${EndIf}
  File "/oname=${EXE}" "${PROGRAM_FILE}"
  !ifdef LOADER_FILE
    File "/oname=${LOADER}" "${LOADER_FILE}"
  !endif
  WriteUninstaller "$INSTDIR\uninstall.exe"

  WriteRegStr HKCU "${SETTINGS_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "velmark"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  ${If} $Update <> 1
    CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}"
  ${EndIf}
SectionEnd

Function .onInstSuccess
  ${If} $Restart = 1
    Exec '"$INSTDIR\${EXE}" $ProgramArgs'
  ${EndIf}
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Uninstall"
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\${LOADER}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "${SETTINGS_KEY}"
SectionEnd
