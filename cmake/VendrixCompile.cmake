# Compile speed: ccache, and precompiled headers shared between targets.

# ccache, with paths under the source tree hashed relative to it, so a second
# build folder (build-asan, a fresh clone elsewhere) reuses the objects. Set on
# the launcher because Debian 12's ccache takes no settings on its command
# line. The sloppiness lets precompiled headers be cached.
find_program(VENDRIX_CCACHE ccache)
if(VENDRIX_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${VENDRIX_CCACHE})
endif()

# Off unless asked for (-DVENDRIX_PCH=ON, GCC only): they save about a fifth
# of the compile time of the many small files and nothing on the large ones,
# and cost about 0.6 GB a build folder. The sharing relies on GCC checking each
# use and falling back to the plain headers where the definitions differ;
# clang is stricter about a header built with other definitions.
set(vendrix_pch_default OFF)
# Linking is most of a rebuild after a one-file edit (a dozen programs link
# the window): lld links them three to four times faster than ld, so it is
# used where it is installed. -DVENDRIX_LINKER=gold (or empty for ld) picks
# another.
find_program(VENDRIX_LLD ld.lld)
if(VENDRIX_LLD)
  set(vendrix_linker_default lld)
else()
  set(vendrix_linker_default "")
endif()
set(VENDRIX_LINKER "${vendrix_linker_default}" CACHE STRING
    "Linker for -fuse-ld= (lld, gold), empty for the default")
if(VENDRIX_LINKER)
  add_link_options(-fuse-ld=${VENDRIX_LINKER})
endif()

option(VENDRIX_PCH "Precompile the Qt and standard headers, shared between targets"
       ${vendrix_pch_default})

# Precompiled headers: two host targets build one each (QtCore; QtCore, QtGui
# and QtWidgets); every module and test reuses the one that matches the Qt
# modules it links. GCC checks each use
# (-Winvalid-pch warns where it falls back to the plain headers), so a
# mismatch costs time, never correctness.
# The headers most files here include; whole Qt modules would make each
# precompiled header several hundred megabytes for little more.
set(vendrix_pch_core <algorithm> <array> <atomic> <chrono> <cstdint> <functional> <map>
    <memory> <mutex> <optional> <string> <string_view> <unordered_map> <utility> <vector>
    <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList>
    <QLoggingCategory> <QMap> <QObject> <QPointer> <QProcess> <QRegularExpression> <QString>
    <QStringList> <QTemporaryDir> <QThread> <QTimer> <QUrl> <QVariant>)
set(vendrix_pch_widgets ${vendrix_pch_core} <QApplication> <QCheckBox> <QColor> <QComboBox>
    <QFont> <QIcon> <QImage> <QKeyEvent> <QLabel> <QLineEdit> <QMenu> <QMessageBox>
    <QMouseEvent> <QPainter> <QPixmap> <QScreen> <QScrollBar> <QStyle> <QTreeWidget> <QWidget>)
# Not QtTest: its header tests QT_TESTCASE_BUILDDIR, which differs for every
# test folder, so GCC would refuse the header for all but one.

if(VENDRIX_PCH)
  set(pch_dir ${CMAKE_CURRENT_LIST_DIR}/pch)
  # Qt makes every target using it position-independent (-fPIC), so static
  # libraries can host the headers of programs too.
  add_library(vendrix_pch_core STATIC ${pch_dir}/PchHost.cpp)
  target_link_libraries(vendrix_pch_core PRIVATE Qt6::Core)
  target_precompile_headers(vendrix_pch_core PRIVATE ${vendrix_pch_core})

  add_library(vendrix_pch_widgets STATIC ${pch_dir}/PchHost.cpp)
  target_link_libraries(vendrix_pch_widgets PRIVATE Qt6::Widgets)
  target_precompile_headers(vendrix_pch_widgets PRIVATE ${vendrix_pch_widgets})

  set_target_properties(vendrix_pch_core vendrix_pch_widgets PROPERTIES AUTOMOC OFF)
endif()

# vendrix_use_pch(<target> core|widgets)
function(vendrix_use_pch target kind)
  if(VENDRIX_PCH)
    target_precompile_headers(${target} REUSE_FROM vendrix_pch_${kind})
  endif()
endfunction()
