// ZOVShareFiles: the files the editor hands to other applications (the share sheet's items, the file
// for "Open in App"). Each lives in a new folder of the application's private temporary folder (never in
// the documents folder), is named through the rule for names from outside, and is removed with its folder
// when the share ends or the object goes.
#pragma once

#include <string>

class ZOVShareFiles {
public:
    // root: the private temporary folder (base::Paths::makePrivateTemporaryFolder() when empty).
    explicit ZOVShareFiles(std::string root = {});
    ~ZOVShareFiles();  // finish()
    ZOVShareFiles(const ZOVShareFiles&) = delete;
    ZOVShareFiles& operator=(const ZOVShareFiles&) = delete;

    // The path for a shared picture named after the photo's original file name: its stem through the
    // outside-name rule, then ".JPG"; "Image.JPG" when the name is missing or unusable. The folder is made
    // on first use; empty when it cannot be made.
    std::string pathForOriginalFileName(const std::string& originalFileName);
    // The path for a file of a given plain name in the share's folder (made on first use); empty when
    // the name is unusable or the folder cannot be made.
    std::string pathForFileName(const std::string& fileName);
    // Removes the folder and every file in it (the share has ended).
    void finish();

    const std::string& folder() const { return folder_; }

private:
    // The share's folder, made on first use; empty when it cannot be made.
    const std::string& ensureFolder();
    std::string root_;
    std::string folder_;
};
