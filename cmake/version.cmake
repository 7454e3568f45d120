# The version names the source a build is made from. Its number is the one that
# project() names in CMakeLists.txt, and the release lives in the tree: release N
# is the oldest commit whose NEWS.md dates N ("## N (YYYY-MM-DD)", its first
# heading) while project() names N, which release-tools/release-commit finds.
# A build of that commit is N; of a commit after it, N+K.g<hash> (K commits
# since the release); of a commit whose history holds no release of N,
# N~K.g<hash> (K commits in its history); .dirty is added where tracked files
# differ from the commit. Where the clone cannot tell (a shallow clone whose
# history is cut, a snapshot committed without the history before it), it is
# N+unknown.g<hash>, and the build says why; with no git, N+unknown, or a source
# tarball's own version. So no commit but the release is ever N, every clone
# gives a commit one version or +unknown, and a commit always sorts above its
# parents for dpkg and rpm. Tags, git's settings and GIT_* variables decide
# nothing. Every form is in release-tools/README.md, "The version".
#
#   cmake -DSOURCE_DIR=DIR [-DOUTPUT_DIR=DIR -DMANUAL_PAGE=IN] -P version.cmake
# prints the version; with OUTPUT_DIR, writes there version.txt and
# include/blankpbm/version.h, and the manual page from its template, each only
# when it changed, so that a build follows a new commit without rebuilding
# what did not change.

function(project_number text out) # the number project(blankpbm VERSION ...) names
  set(${out} "" PARENT_SCOPE)
  if("\n${text}" MATCHES "\nproject\\(blankpbm VERSION ([0-9.]+) ")
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  endif()
endfunction()
file(READ ${SOURCE_DIR}/CMakeLists.txt project_file)
project_number("${project_file}" base)
if(NOT base)
  message(FATAL_ERROR "no project(blankpbm VERSION ...) in ${SOURCE_DIR}/CMakeLists.txt")
endif()

function(git out) # arguments...: ${out} is git's output, or empty when it fails,
  # and git_error what it said on failing
  execute_process(COMMAND ${git_program} --no-optional-locks --no-replace-objects ${ARGN}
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
    # What the commit says, not the work tree.
    git(committed cat-file blob --end-of-options ${commit}:CMakeLists.txt)
    project_number("${committed}" committed_base)
    if(committed_base)
      set(base ${committed_base})
    endif()
    # Changed as the source tarball and the release see it: no line-end setting
    # or attribute file of the user's makes a file look changed or unchanged.
    git(changed -c core.autocrlf=false -c core.eol=lf -c core.attributesFile=/dev/null
      status --porcelain --untracked-files=no)
    execute_process(
      COMMAND ${CMAKE_CURRENT_LIST_DIR}/../release-tools/release-commit -C ${SOURCE_DIR} ${base}
      RESULT_VARIABLE found OUTPUT_VARIABLE release ERROR_VARIABLE why
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
    if(found STREQUAL "0" AND release STREQUAL commit AND NOT changed)
      set(version ${base})
    elseif(found STREQUAL "0")
      git(count rev-list --count --end-of-options ${release}..${commit} --)
      set(version ${base}+${count}.g${hash})
    elseif(found STREQUAL "3") # no release of the number in the history
      git(count rev-list --count --end-of-options ${commit} --)
      set(version ${base}~${count}.g${hash})
    else()
      set(version ${base}+unknown.g${hash})
      message(NOTICE "blankpbm is built as version ${version}: ${why}")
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
