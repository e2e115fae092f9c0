/*
 * Turns a system error number into a short Russian text for the user. A switch names the common
 * file and device errors, and several codes that mean the same thing to the user share one text. 0
 * yields an empty string, and any other code falls back to a numbered message.
 */
#include "app/shell/system_error.h"

#include <cerrno>

namespace quorvel {

QString SystemErrorText(int code) {
    // Each case returns at once, so grouped labels such as ENOTCONN and ESTALE fall through to the
    // single text below them.
    switch (code) {
        case 0:
            return {};
        case EIO:
            return QStringLiteral("ошибка ввода-вывода: данные не удалось прочитать или записать");
        case ENODEV:
        case ENXIO:
            return QStringLiteral("устройство недоступно: возможно, оно отключено");
        case ENOENT:
            return QStringLiteral("файл или папка не существует");
        case ENOTDIR:
            return QStringLiteral("путь ведёт не к папке");
        case EACCES:
        case EPERM:
            return QStringLiteral("нет прав доступа");
        case EROFS:
            return QStringLiteral("диск доступен только для чтения");
        case ENOSPC:
            return QStringLiteral("на диске нет свободного места");
        case EDQUOT:
            return QStringLiteral("превышена дисковая квота");
        case EFBIG:
            return QStringLiteral("файл слишком велик для этой файловой системы");
        case ENAMETOOLONG:
            return QStringLiteral("слишком длинное имя файла");
        case EEXIST:
            return QStringLiteral("файл уже существует");
        case EISDIR:
            return QStringLiteral("на этом месте находится папка");
        case EBUSY:
            return QStringLiteral("устройство занято");
        case ENOMEM:
            return QStringLiteral("недостаточно памяти");
        case EINVAL:
            return QStringLiteral("недопустимый параметр");
        case ENOTCONN:
        case ESTALE:
            return QStringLiteral("папка больше недоступна: диск отключён или отмонтирован");
        case EMFILE:
        case ENFILE:
            return QStringLiteral("открыто слишком много файлов");
        case ETIMEDOUT:
            return QStringLiteral("устройство не ответило вовремя");
        case EINTR:
            return QStringLiteral("операция прервана");
        default:
            // A code not listed, say 9999, gives "системная ошибка 9999"; arg puts the number in
            // decimal in place of %1.
            return QStringLiteral("системная ошибка %1").arg(code);
    }
}

}  // namespace quorvel
