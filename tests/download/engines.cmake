# The external downloader and download-SDK engines.
tocata_add_test(download_aria2_output_test SOURCES aria2_output_test.cpp LIBS tocata_download LABEL unit THREADS)
tocata_add_test(download_aria2_control_file_test SOURCES aria2_control_file_test.cpp LIBS tocata_download LABEL unit)
tocata_add_test(download_aria2_engine_test SOURCES aria2_engine_test.cpp LIBS tocata_download LABEL integration THREADS)
tocata_add_test(download_orbit_request_test SOURCES orbit_request_test.cpp LIBS tocata_download LABEL unit THREADS)
tocata_add_test(download_orbit_engine_test SOURCES orbit_engine_test.cpp LIBS tocata_download OpenSSL::Crypto
                LABEL integration THREADS)
# The engine loads the SDK library from the build's bin folder.
add_dependencies(download_orbit_engine_test orbit_sdk)
tocata_add_test(download_address_test SOURCES address_check_test.cpp LIBS tocata_download LABEL integration THREADS)
add_dependencies(download_address_test orbit_sdk)
