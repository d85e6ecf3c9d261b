; The Windows installer of ocnp: the program, its DLLs and Qt's Spanish translations under Program Files,
; a Start-menu entry and an uninstaller that removes what was installed and nothing else (what the
; program wrote, the user's data, stays).
;   makensis -DVERSION=0.1.0 -DSRCDIR=<the deployed folder> -DFILELIST=<files.nsh> -DOUTFILE=<setup.exe> ocnp.nsi
; FILELIST holds one "Delete" line per installed file and one "RMDir" per folder, deepest first
; (scripts/windows.sh writes it from the deployed folder).
; Silent: ocnp-<version>-setup.exe /S [/D=C:\Otra carpeta]; "Desinstalar ocnp.exe" /S.
; A 64-bit installer for a 64-bit program (it also runs on a Wine without 32-bit support).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "MUI2.nsh"

Name "ocnp ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\ocnp"
BrandingText "ocnp ${VERSION}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ocnp"
!define UNINSTALLER "Desinstalar ocnp.exe"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Spanish"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_SPANISH} "ProductName" "ocnp"
VIAddVersionKey /LANG=${LANG_SPANISH} "FileDescription" "Instalador de ocnp"
VIAddVersionKey /LANG=${LANG_SPANISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SPANISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SPANISH} "LegalCopyright" "ocnp"

Function .onInit
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "ocnp"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File /r "${SRCDIR}\*.*"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateDirectory "$SMPROGRAMS\ocnp"
  CreateShortcut "$SMPROGRAMS\ocnp\ocnp.lnk" "$INSTDIR\ocnp.exe" "" "$INSTDIR\ocnp.exe" 0
  CreateShortcut "$SMPROGRAMS\ocnp\Desinstalar ocnp.lnk" "$INSTDIR\${UNINSTALLER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "ocnp"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "ocnp"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\ocnp.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\ocnp\ocnp.lnk"
  Delete "$SMPROGRAMS\ocnp\Desinstalar ocnp.lnk"
  RMDir "$SMPROGRAMS\ocnp"
  ; Only what was installed: a folder the program or the user wrote in stays with what they wrote.
  !include "${FILELIST}"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
