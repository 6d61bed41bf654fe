#include "data/sync/DavAddressBook.h"

namespace phonebook::sync {

QString DavAddressBook::url() const { return client_.url().toString(QUrl::RemoveUserInfo); }

} // namespace phonebook::sync
