# Makes, from the host's side, a folder that Wine shows to Windows programs: a tree holding a Unix
# symbolic link to a folder outside it. Run with -D FOLDER=<path> -P.
# No link to a file: Wine 8 shows one as a plain file, and DeleteFileW on it deletes its target.
file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER}/target ${FOLDER}/tree/sub)
file(WRITE ${FOLDER}/target/kept.txt "kept")
file(CREATE_LINK ../target ${FOLDER}/tree/link SYMBOLIC)
file(WRITE ${FOLDER}/tree/sub/own.txt "own")
