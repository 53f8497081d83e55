tocata_add_test(app_unzip_package_test SOURCES unzip_package_test.cpp
  LIBS tocata_app LibArchive::LibArchive ZLIB::ZLIB LABEL integration TIMEOUT 900
  HEAVY UnzipPackage.Zip64EntryOverFourGiB)
add_dependencies(app_unzip_package_test tocata-tool)
tocata_add_test(app_install_phase_test SOURCES install_phase_test.cpp
  LIBS tocata_app ZLIB::ZLIB LABEL unit FLAVOURS qx edu prod q9 q9na)
