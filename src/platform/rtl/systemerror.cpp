/*
 * Turns an errno value into a Japanese sentence for the user. The value is passed in, not read
 * from errno here, so the caller has to save it before another call overwrites it.
 */
#include "platform/rtl/systemerror.h"

#include <cerrno>

QString SystemErrorText(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("原因は不明です。");
    case ENOSPC:
        return QStringLiteral("ディスクの空き容量が不足しています。");
    case EDQUOT:
        return QStringLiteral("ディスクの使用量の上限を超えています。");
    case EFBIG:
        return QStringLiteral("ファイルのサイズが上限を超えています。");
    case ENOTDIR:
        return QStringLiteral("パスの途中にフォルダーではないファイルがあります。");
    case ENOENT:
        return QStringLiteral("ファイル名またはパスが存在しません。");
    // Both codes mean a refusal for lack of rights, so they share one text.
    case EACCES:
    case EPERM:
        return QStringLiteral("権限が不足しています。");
    case EROFS:
        return QStringLiteral("読み取り専用のディスクです。");
    case EISDIR:
        return QStringLiteral("同じ名前のフォルダーがあります。");
    case EEXIST:
        return QStringLiteral("同じ名前のファイルがあります。");
    case ENAMETOOLONG:
        return QStringLiteral("ファイル名またはパスが長すぎます。");
    case ELOOP:
        return QStringLiteral("シンボリックリンクが循環しています。");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("ファイルが他のプログラムによって使用されています。");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("開いているファイルが多すぎます。");
    case EIO:
        return QStringLiteral("ディスクの読み書きでエラーが発生しました。");
    case ENOMEM:
        return QStringLiteral("メモリが不足しています。");
    case EXDEV:
        return QStringLiteral("別のディスクへは移動できません。");
    // Codes without a text of their own keep their number in the message, so the cause can still
    // be looked up: on Linux EINVAL ends in "(コード 22)".
    default:
        return QStringLiteral("システムエラーが発生しました。(コード %1)").arg(code);
    }
}
