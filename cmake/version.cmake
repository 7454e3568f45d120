# The version names the source a build is made from:
#
#   1.0.0               the release's commit: the one that brought the heading
#                       "## 1.0.0 (YYYY-MM-DD)", a day that exists, into
#                       NEWS.md; or a source tarball's own version, from its
#                       .tarball-version
#   1.0.0~17.g30e30f1   before it (the news does not date 1.0.0): the 17th
#                       commit of the history, counted from its root
#   1.0.0+3.g30e30f1    the 3rd commit after the release's commit
#   <any of these>.dirty  tracked files differ from that commit, or files of an
#                       unpacked source tarball from its manifest
#   1.0.0+unknown.g30e30f1  a commit that cannot be placed: in a shallow clone
#                       that lacks the history it needs
#   1.0.0+unknown       no git and no .tarball-version say which source it is
#
# Tags decide nothing: the release lives in the tree, so every clone that holds
# a commit gives it one version, tags or none. The count makes package managers
# order builds as they were made, and ~ sorts below the release while + sorts
# above it. The hash is always 7 characters, whatever git's own settings say.
# The number itself is written once, in CMakeLists.txt's project(). Where git
# refuses to read the source's repository (another user's, say), the build says
# why, once.
#
#   cmake -DSOURCE_DIR=DIR [-DOUTPUT_DIR=DIR -DMANUAL_PAGE=IN] -P version.cmake
# prints the version; with OUTPUT_DIR, writes there version.txt and
# include/blankpbm/version.h, and the manual page from its template, each only
# when it changed, so that a build follows a new commit without rebuilding
# what did not change.

file(STRINGS ${SOURCE_DIR}/CMakeLists.txt project_line
  REGEX "^project\\(blankpbm VERSION [0-9.]+ " LIMIT_COUNT 1)
string(REGEX REPLACE "^project\\(blankpbm VERSION ([0-9.]+) .*" "\\1" base "${project_line}")
if(NOT base)
  message(FATAL_ERROR "no project(blankpbm VERSION ...) in ${SOURCE_DIR}/CMakeLists.txt")
endif()
string(REPLACE "." "\\." number "${base}") # as a regular expression matches it

# Whether the news dates release ${base}: a heading "## <base> (YYYY-MM-DD)" of
# a day that exists. "(soon)" or "(2026-13-45)" dates nothing.
function(dates_release news out)
  set(${out} FALSE PARENT_SCOPE)
  if(NOT "\n${news}\n" MATCHES
     "\n## ${number} \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)\n")
    return()
  endif()
  set(year ${CMAKE_MATCH_1})
  set(month ${CMAKE_MATCH_2})
  set(day ${CMAKE_MATCH_3})
  string(REGEX REPLACE "^0" "" month "${month}")
  string(REGEX REPLACE "^0" "" day "${day}")
  set(days 31 28 31 30 31 30 31 31 30 31 30 31)
  math(EXPR by4 "${year} % 4")
  math(EXPR by100 "${year} % 100")
  math(EXPR by400 "${year} % 400")
  if(by400 EQUAL 0 OR (by4 EQUAL 0 AND NOT by100 EQUAL 0))
    list(REMOVE_AT days 1)
    list(INSERT days 1 29)
  endif()
  if(month GREATER_EQUAL 1 AND month LESS_EQUAL 12 AND day GREATER_EQUAL 1)
    math(EXPR index "${month} - 1")
    list(GET days ${index} last)
    if(day LESS_EQUAL last)
      set(${out} TRUE PARENT_SCOPE)
    endif()
  endif()
endfunction()

function(git out) # arguments...: ${out} is git's output, or empty when it fails,
  # and git_error what it said on failing
  execute_process(COMMAND ${git_program} --no-optional-locks ${ARGN}
    WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE failed OUTPUT_VARIABLE text
    ERROR_VARIABLE error OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
  if(failed)
    set(text "")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
  set(git_error "${error}" PARENT_SCOPE)
endfunction()

set(version ${base}+unknown)
find_program(git_program git)
# Only the source folder's own repository speaks: GIT_DIR, GIT_WORK_TREE and the
# rest of git's environment belong to whoever runs the build, not to the source.
execute_process(COMMAND ${CMAKE_COMMAND} -E environment OUTPUT_VARIABLE environment)
string(REGEX MATCHALL "(^|\n)GIT_[A-Za-z0-9_]*=" git_variables "${environment}")
foreach(variable IN LISTS git_variables)
  string(REGEX REPLACE "^\n?(.*)=$" "\\1" variable "${variable}")
  unset(ENV{${variable}})
endforeach()
if(EXISTS ${SOURCE_DIR}/.tarball-version)
  # Read first: a packager who imports the tarball into git of their own does not
  # change what it is.
  file(STRINGS ${SOURCE_DIR}/.tarball-version version LIMIT_COUNT 1)
  # A tree changed since it was packed is not that version.
  execute_process(COMMAND ${SOURCE_DIR}/release-tools/source-tarball --changes
    RESULT_VARIABLE failed OUTPUT_VARIABLE changed ERROR_VARIABLE changed)
  if(failed OR changed)
    string(APPEND version .dirty)
  endif()
elseif(git_program)
  # Only the source folder's own repository names it; a folder without one that
  # lies inside another repository is not that repository's commit.
  git(top rev-parse --show-toplevel)
  if(NOT top AND EXISTS ${SOURCE_DIR}/.git)
    set(refused "${git_error}")
  endif()
  get_filename_component(top "${top}" REALPATH)
  get_filename_component(source "${SOURCE_DIR}" REALPATH)
  git(commit rev-parse --verify -q --end-of-options HEAD^{commit})
  if(commit AND top STREQUAL source)
    string(SUBSTRING ${commit} 0 7 hash)
    git(changed status --porcelain --untracked-files=no)
    git(shallow rev-parse --is-shallow-repository)
    git(news cat-file blob --end-of-options HEAD:NEWS.md)
    dates_release("${news}" released)
    if(released)
      # The release is the newest commit that brought the dated heading: its
      # parent's news does not date it. A commit whose parent is not here (the
      # edge of a shallow clone) cannot be told from it, and is not placed.
      git(candidates log --format=%H -G "^## ${number} " --end-of-options HEAD -- NEWS.md)
      string(REPLACE "\n" ";" candidates "${candidates}")
      set(release "")
      foreach(candidate IN LISTS candidates)
        git(parent rev-parse --verify -q --end-of-options ${candidate}^1)
        if(NOT parent)
          if(NOT shallow STREQUAL "true")
            set(release ${candidate})
          endif()
          break()
        endif()
        git(before cat-file blob --end-of-options ${parent}:NEWS.md)
        git(after cat-file blob --end-of-options ${candidate}:NEWS.md)
        dates_release("${before}" was)
        dates_release("${after}" is)
        if(is AND NOT was)
          set(release ${candidate})
          break()
        endif()
      endforeach()
      if(NOT release)
        set(version ${base}+unknown.g${hash})
      elseif(release STREQUAL commit AND NOT changed)
        set(version ${base})
      else()
        git(count rev-list --count --end-of-options ${release}..HEAD --)
        set(version ${base}+${count}.g${hash})
      endif()
    elseif(shallow STREQUAL "true")
      set(version ${base}+unknown.g${hash})
    else()
      # Counted from the root, so that a later commit is always the larger.
      git(count rev-list --count --end-of-options HEAD --)
      set(version ${base}~${count}.g${hash})
    endif()
    if(changed)
      string(APPEND version .dirty)
    endif()
  endif()
endif()
if(refused)
  message(WARNING "git cannot read the repository of ${SOURCE_DIR}, so blankpbm is "
    "built as version ${version}. git says:\n${refused}")
endif()

# Only the forms above: a count or a hash that git did not give is no version.
if(NOT version MATCHES
   "^[0-9]+(\\.[0-9]+)*([~+][0-9]+\\.g[0-9a-f]+|\\+unknown(\\.g[0-9a-f]+)?)?(\\.dirty)?$")
  message(FATAL_ERROR "not a version: '${version}'")
endif()

if(OUTPUT_DIR)
  file(CONFIGURE OUTPUT ${OUTPUT_DIR}/version.txt CONTENT "${version}\n")
  file(CONFIGURE OUTPUT ${OUTPUT_DIR}/include/blankpbm/version.h
    CONTENT "#define BLANKPBM_VERSION \"${version}\"\n")
  if(MANUAL_PAGE)
    set(blankpbm_version ${version})
    configure_file(${MANUAL_PAGE} ${OUTPUT_DIR}/blankpbm.1 @ONLY)
  endif()
else()
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${version}")
endif()
