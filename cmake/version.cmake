# The version names the source a build is made from:
#
#   1.0.0               the commit tagged v1.0.0 (exactly that tag) whose
#                       NEWS.md dates 1.0.0 (a tag elsewhere is taken as
#                       absent), or a source tarball's own version, from its
#                       .tarball-version
#   1.0.0~17.g30e30f1   before v1.0.0: the 17th commit of the history, counted
#                       from its root, whatever other tags there are
#   1.0.0+3.g30e30f1    the 3rd commit after v1.0.0
#   <any of these>.dirty  tracked files differ from that commit, or files of an
#                       unpacked source tarball from its manifest
#   1.0.0+unknown.g30e30f1  a commit that cannot be placed: in a shallow clone,
#                       or where the news has a dated section for this number
#                       but the tag v1.0.0 is not here (before it is made, or
#                       in a clone without tags)
#   1.0.0+unknown       no git and no .tarball-version say which source it is
#
# The count makes package managers order builds as they were made, and ~ sorts
# below the release while + sorts above it. The hash is always 7 characters,
# whatever git's own settings say. The number itself is written once, in
# CMakeLists.txt's project(). Where git refuses to read the source's repository
# (another user's, say), the build says why, once.
#
#   cmake -DSOURCE_DIR=DIR [-DOUTPUT_DIR=DIR -DMANUAL_PAGE=IN] -P version.cmake
# prints the version; with OUTPUT_DIR, writes there version.txt and
# include/blankpbm/version.h, and the manual page from its template, each only
# when it changed, so that a build follows a new commit or tag without rebuilding
# what did not change.

file(STRINGS ${SOURCE_DIR}/CMakeLists.txt project_line
  REGEX "^project\\(blankpbm VERSION [0-9.]+ " LIMIT_COUNT 1)
string(REGEX REPLACE "^project\\(blankpbm VERSION ([0-9.]+) .*" "\\1" base "${project_line}")
if(NOT base)
  message(FATAL_ERROR "no project(blankpbm VERSION ...) in ${SOURCE_DIR}/CMakeLists.txt")
endif()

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
    git(release rev-parse --verify -q --end-of-options refs/tags/v${base}^{commit})
    # The tag is the release only on a commit whose news dates this number; one
    # put on a commit whose news still says Unreleased is taken as absent, so that
    # every clone, with tags or without, gives that commit and those after it one
    # version.
    if(release)
      git(tagged_news cat-file blob --end-of-options ${release}:NEWS.md)
      string(FIND "${tagged_news}" "\n## ${base} (" dated_at)
      if(dated_at EQUAL -1)
        set(release "")
      endif()
    endif()
    git(changed status --porcelain --untracked-files=no)
    git(shallow rev-parse --is-shallow-repository)
    # The news names the release as made once it has a dated section for this
    # number. Without the tag, the release's own commit and the commits after it
    # look alike (the same news, no tag to count from): such a commit cannot be
    # placed, before the tag is made as in a clone without tags.
    file(READ ${SOURCE_DIR}/NEWS.md news)
    string(FIND "${news}" "\n## ${base} (" released_at)
    if(release STREQUAL commit AND NOT changed)
      set(version ${base})
    elseif(shallow STREQUAL "true" OR (NOT release AND released_at GREATER -1))
      set(version ${base}+unknown.g${hash})
    else()
      execute_process(COMMAND ${git_program} merge-base --is-ancestor --end-of-options
                              refs/tags/v${base} HEAD
        WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE after_release
        OUTPUT_QUIET ERROR_QUIET)
      if(release AND after_release EQUAL 0)
        git(count rev-list --count --end-of-options refs/tags/v${base}..HEAD --)
        set(version ${base}+${count}.g${hash})
      else()
        # Counted from the root, so that a later commit is always the larger,
        # whatever tags lie between.
        git(count rev-list --count --end-of-options HEAD --)
        set(version ${base}~${count}.g${hash})
      endif()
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
