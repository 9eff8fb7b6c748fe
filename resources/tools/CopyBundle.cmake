# Copies the bundle's files from SOURCE to DESTINATION (unchanged files are skipped), leaving out the build's
# own files: the content generator, the drawings the generator renders and this folder's CMakeLists.txt.
file(COPY ${SOURCE}/ DESTINATION ${DESTINATION}
  PATTERN tools EXCLUDE
  PATTERN Artwork EXCLUDE
  PATTERN CMakeLists.txt EXCLUDE)
