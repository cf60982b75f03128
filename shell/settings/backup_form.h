#pragma once

// The backup settings window without its window: the hours of backup.ini, the switch
// BACKUP FAZBACKUP and the copy folder BACKUP CAMINHO. The hours are saved as typed; the running
// scheduler takes them at its next reload.

#include <string>
#include <vector>

namespace orv {

class TfrmBackup {
 public:
  // The folder of the executable, ending with "/".
  explicit TfrmBackup(std::string programFolder);

  // mmHoras from backup.ini (emptied when it is missing); with a settings file, cbFazBackup from
  // FAZBACKUP (ticked when missing) and edPath from CAMINHO (the program's folder + "Backup/" when
  // missing). Raises std::runtime_error for an hour file that cannot be read.
  void FormShow();
  // "Gravar": mmHoras into backup.ini; with a settings file, CAMINHO and FAZBACKUP; the folder
  // "Backup" made when missing. True: the window closes. Raises on a failed write.
  bool Gravar();
  // "Procurar...": the chosen folder.
  void BitBtn1Click(std::string folder) { edPath = std::move(folder); }

  bool cbFazBackup = false;
  std::vector<std::string> mmHoras = {"12:00"};
  std::string edPath;

 private:
  std::string programFolder_;
};

}  // namespace orv
